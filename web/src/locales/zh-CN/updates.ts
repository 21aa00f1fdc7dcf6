import type { NamespaceTexts } from '../catalogueTypes';
import type { updates as english } from '../en/updates';

export const updates: NamespaceTexts<typeof english> = {
  'updates.bannerTitle': 'Quorvel {{version}} 已发布',
  'updates.bannerBreakingTitle': 'Quorvel {{version}}：更新前请先查看说明',
  'updates.bannerBelowMinTitle': '请更新：建议使用 {{min}} 或更高版本',
  'updates.bannerBody': '新版本已就绪。可以现在更新，也可以稍后在设置中更新。',
  'updates.bannerBelowMinBody': '当前版本低于网关支持的最低版本，更新之前部分功能可能无法使用。',
  'updates.bannerUpdate': '更新',
  'updates.bannerLater': '稍后',
  'updates.bannerSkip': '跳过 {{version}}',
  'updates.bannerDismissAria': '关闭更新提示',
  'updates.restartReady': '更新已安装。重启 Quorvel 即可完成。',
  'updates.restartNow': '立即重启',
  'updates.downloading': '正在下载更新…',
  'updates.downloadProgress': '已下载 {{done}}，共 {{total}}',
  'updates.downloadProgressUnknown': '已下载 {{done}}',
  'updates.justUpdated': 'Quorvel 已更新至 {{version}}。',
  'updates.gotIt': '知道了',
};
