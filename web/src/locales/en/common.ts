export const common = {
  'common.close': 'Close',
  'common.confirm': 'OK',
  'common.appName': 'Quorvel',
  'common.save': 'Save',
  'common.done': 'Done',
  'common.cancel': 'Cancel',
  'common.start': 'Start',
  'common.justNow': 'Just now',
  'common.minutesAgo': '{{count}}m ago',
  'common.hoursAgo': '{{count}}h ago',
  'common.daysAgo': '{{count}}d ago',
} as const;
