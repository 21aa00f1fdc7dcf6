export const nav = {
  'nav.menu': 'Menu',
  'nav.openMenu': 'Open menu',
  'nav.closeMenu': 'Close menu',
  'nav.resizeSidebar': 'Resize sidebar',
  'nav.newChat': 'New chat',
  'nav.settings': 'Settings',
  'nav.skills': 'Skills',
  'nav.envDesktop': 'Desktop',
  'nav.envMobile': 'Mobile app',
  'nav.envWeb': 'Web',
} as const;
