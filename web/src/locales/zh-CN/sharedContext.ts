import type { NamespaceTexts } from '../catalogueTypes';
import type { sharedContext as english } from '../en/sharedContext';

export const sharedContext: NamespaceTexts<typeof english> = {
  'sharedContext.title': '共享上下文',
  'sharedContext.scopeHint': '这里的笔记和网页会加入此文件夹及其子文件夹中的每个对话。',
  'sharedContext.emptyTitle': '还没有共享上下文',
  'sharedContext.emptyBody': '添加此文件夹中每个对话都应了解的笔记或网页。',
  'sharedContext.addNote': '添加笔记',
  'sharedContext.addUrl': '添加网页',
  'sharedContext.add': '添加',
  'sharedContext.fieldTitle': '标题',
  'sharedContext.fieldNote': '笔记',
  'sharedContext.untitledNote': '无标题笔记',
  'sharedContext.noteEmpty': '请先填写笔记内容。',
  'sharedContext.fetchPreview': '获取预览',
  'sharedContext.fetchFailed': '无法获取此网址',
  'sharedContext.loading': '正在加载共享上下文…',
  'sharedContext.alwaysIncluded': '始终包含',
  'sharedContext.whenRelevant': '相关时包含',
  'sharedContext.pin': '置顶',
  'sharedContext.unpin': '取消置顶',
  'sharedContext.remove': '移除',
  'sharedContext.inheritedFrom': '来自 {{folder}}（继承）',
  'sharedContext.thisFolder': '此文件夹：{{folder}}',
  'sharedContext.l1BlastWarning':
    '此文件夹包含子文件夹。你在这里添加的内容会共享给所有子文件夹中的每个对话。',
  'sharedContext.l1Confirm': '添加到全部',
  'sharedContext.menuOpen': '共享上下文…',
  'sharedContext.chipAria': '打开 {{label}} 的共享上下文',
};
