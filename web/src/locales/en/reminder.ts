export const reminder = {
  'reminder.webBody': 'For privacy, chats in this browser are removed after {{days}} days. ·',
  'reminder.downloadDesktop': 'Download the desktop app',
  'reminder.permanentHistory': 'for permanent history',
  'reminder.aboutRetention': 'About retention',
  'reminder.dismiss': 'Dismiss',
  'reminder.tooltip':
    'Retention is usually 7 days (from server or app settings). Older chats are removed when you reload or open the list. Web chats stay in this browser only; signing in does not sync them to other devices.',
} as const;
