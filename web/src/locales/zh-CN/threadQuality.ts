import type { NamespaceTexts } from '../catalogueTypes';
import type { threadQuality as english } from '../en/threadQuality';

export const threadQuality: NamespaceTexts<typeof english> = {
  'threadQuality.bannerTitle': '此对话的回复质量正在下降',
  'threadQuality.bannerBody':
    '模型开始重复自己的内容，这通常是对话过长导致的。你可以重新生成、新开对话，或总结后继续。',
  'threadQuality.regenerate': '重新生成',
  'threadQuality.newThread': '新对话',
  'threadQuality.summarizeContinue': '总结并继续',
  'threadQuality.dismissBanner': '关闭',
  'threadQuality.summarizeFailedTitle': '无法总结对话',
  'threadQuality.summarizeFailedBody': '总结请求返回了空内容。请尝试重新生成，或新开一个对话。',
  'threadQuality.noModelTitle': '未选择对话模型',
  'threadQuality.noModelBody': '请在顶部栏选择对话模型后重试。',
};
