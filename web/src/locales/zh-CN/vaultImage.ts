import type { NamespaceTexts } from '../catalogueTypes';
import type { vaultImage as english } from '../en/vaultImage';

export const vaultImage: NamespaceTexts<typeof english> = {
  'vaultImage.menuAria': '图片操作',
  'vaultImage.copyImage': '复制图片',
  'vaultImage.saveImage': '保存图片…',
};
