import type { NamespaceTexts } from '../catalogueTypes';
import type { searchQuery as english } from '../en/searchQuery';

export const searchQuery: NamespaceTexts<typeof english> = {
  'searchQuery.composer.pending': '等待搜索',
  'searchQuery.composer.searching': '正在搜索…',
  'searchQuery.composer.done': '已搜索',
  'searchQuery.composer.failed': '搜索失败',
  'searchQuery.composer.untitled': '搜索',
};
