import type { NamespaceTexts } from '../catalogueTypes';
import type { app as english } from '../en/app';

export const app: NamespaceTexts<typeof english> = {
  'app.name': 'Quorvel',
};
