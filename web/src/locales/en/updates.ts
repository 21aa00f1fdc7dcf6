export const updates = {
  'updates.bannerTitle': 'Quorvel {{version}} is available',
  'updates.bannerBreakingTitle': 'Quorvel {{version}} — review before updating',
  'updates.bannerBelowMinTitle': 'Please update — version {{min}} or later is recommended',
  'updates.bannerBody': 'A new version is ready. Update now or later from Settings.',
  'updates.bannerBelowMinBody':
    'This version is older than the gateway supports. Some features may not work until you update.',
  'updates.bannerUpdate': 'Update',
  'updates.bannerLater': 'Later',
  'updates.bannerSkip': 'Skip {{version}}',
  'updates.bannerDismissAria': 'Dismiss update notice',
  'updates.restartReady': 'Update installed. Restart Quorvel to finish.',
  'updates.restartNow': 'Restart now',
  'updates.downloading': 'Downloading update…',
  'updates.downloadProgress': '{{done}} of {{total}}',
  'updates.downloadProgressUnknown': '{{done}} downloaded',
  'updates.justUpdated': 'Quorvel is now {{version}}.',
  'updates.gotIt': 'Got it',
} as const;
