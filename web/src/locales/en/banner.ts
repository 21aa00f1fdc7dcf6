export const banner = {
  'banner.webDemoTitle': 'Web',
  'banner.webDemoBody':
    '— File upload and permanent history are in the desktop app (macOS, Windows, and Linux).',
  'banner.downloadDesktop': 'Download desktop app',
} as const;
