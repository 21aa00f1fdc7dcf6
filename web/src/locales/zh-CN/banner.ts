import type { NamespaceTexts } from '../catalogueTypes';
import type { banner as english } from '../en/banner';

export const banner: NamespaceTexts<typeof english> = {
  'banner.webDemoTitle': '网页版',
  'banner.webDemoBody':
    '— 文件上传和永久保存的历史记录仅在桌面应用中提供（macOS、Windows 和 Linux）。',
  'banner.downloadDesktop': '下载桌面应用',
};
