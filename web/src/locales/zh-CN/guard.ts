import type { NamespaceTexts } from '../catalogueTypes';
import type { guard as english } from '../en/guard';

export const guard: NamespaceTexts<typeof english> = {
  'guard.recoveryAria': '继续的方式',
  'guard.editPrompt': '编辑消息',
  'guard.suggestRewrite': '建议更稳妥的措辞',
  'guard.regenerate': '重新生成',
  'guard.suggesting': '正在生成建议…',
  'guard.rewrite.unauthorizedTitle': '需要登录',
  'guard.rewrite.unauthorizedBody': '建议改写需要已登录的中国区账号。请登录后重试。',
  'guard.rewrite.notConfiguredTitle': '内容安全未配置',
  'guard.rewrite.notConfiguredBody': '服务器未配置 QUORVEL_GUARD_MODEL。',
  'guard.rewrite.stillBlockedTitle': '改写仍未通过审核',
  'guard.rewrite.stillBlockedBody': '建议的改写仍未通过内容安全审核。请手动修改后重试。',
  'guard.rewrite.failedTitle': '改写建议失败',
  'guard.rewrite.failedHint': '请确认网关、任务模型和本地模型服务正在运行，或手动修改消息。',
  'guard.rewrite.tryLater': '请稍后重试。',
};
