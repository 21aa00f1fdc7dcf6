export const common = {
  'common.close': 'Close',
  'common.confirm': 'OK',
  'common.appName': 'Quorvel',
  'common.save': 'Save',
  'common.done': 'Done',
  'common.cancel': 'Cancel',
  'common.start': 'Start',
} as const;
