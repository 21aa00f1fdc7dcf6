import type { NamespaceTexts } from '../catalogueTypes';
import type { reminder as english } from '../en/reminder';

export const reminder: NamespaceTexts<typeof english> = {
  'reminder.webBody': '为保护隐私，此浏览器中的对话会在 {{days}} 天后删除。·',
  'reminder.downloadDesktop': '下载桌面应用',
  'reminder.permanentHistory': '以永久保存历史记录',
  'reminder.aboutRetention': '关于保留期限',
  'reminder.dismiss': '关闭',
  'reminder.tooltip':
    '保留期限通常为 7 天（取自服务器或应用设置）。重新加载页面或打开对话列表时，较早的对话会被删除。网页版对话只保存在此浏览器中，登录后也不会同步到其他设备。',
};
