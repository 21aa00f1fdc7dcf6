import type { NamespaceTexts } from '../catalogueTypes';
import type { sidebar as english } from '../en/sidebar';

export const sidebar: NamespaceTexts<typeof english> = {
  'sidebar.generating': '正在生成…',
  'sidebar.noMessagesYet': '暂无消息',
  'sidebar.chatUnreadable': '无法读取此对话',
  'sidebar.newChatFailed': '无法新建对话',
  'sidebar.newChatFailedDetail': '无法创建新对话。',
  'sidebar.autoOrganizeHint':
    '使用主模型为每个对话建议文件夹（最多 3 级：至多 2 级分类 + 对话本身）',
  'sidebar.autoOrganizeNeedTask': '请先在顶部栏选择对话模型，再使用自动整理。',
  'sidebar.chatTitlePlaceholder': '对话标题',
  'sidebar.autoOrganizeDone': '自动整理已完成',
};
