import type { NamespaceTexts } from '../catalogueTypes';
import type { guard as english } from '../en/guard';

export const guard: NamespaceTexts<typeof english> = {
  'guard.recoveryAria': '继续的方式',
  'guard.editPrompt': '编辑消息',
  'guard.suggestRewrite': '建议更稳妥的措辞',
  'guard.regenerate': '重新生成',
  'guard.suggesting': '正在生成建议…',
};
