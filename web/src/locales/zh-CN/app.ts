import type { NamespaceTexts } from '../catalogueTypes';
import type { app as english } from '../en/app';

export const app: NamespaceTexts<typeof english> = {
  'app.name': 'Quorvel',
  'app.developmentGateway': '本地开发网关',
  'app.developmentGatewayNote': '开发用引擎，未经硬件远程证明',
};
