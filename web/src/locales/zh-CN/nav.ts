import type { NamespaceTexts } from '../catalogueTypes';
import type { nav as english } from '../en/nav';

export const nav: NamespaceTexts<typeof english> = {
  'nav.menu': '菜单',
  'nav.openMenu': '打开菜单',
  'nav.closeMenu': '关闭菜单',
  'nav.resizeSidebar': '调整侧边栏宽度',
  'nav.newChat': '新对话',
  'nav.settings': '设置',
  'nav.skills': '技能',
  'nav.envDesktop': '桌面版',
  'nav.envMobile': '移动应用',
  'nav.envWeb': '网页版',
};
