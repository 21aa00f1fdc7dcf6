import type { NamespaceTexts } from '../catalogueTypes';
import type { storage as english } from '../en/storage';

export const storage: NamespaceTexts<typeof english> = {
  'storage.preparing': '正在准备存储…',
};
