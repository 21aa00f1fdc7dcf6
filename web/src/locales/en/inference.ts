export const inference = {
  'inference.statusOpenSettings': 'Open inference settings',
  'inference.statusLocal': 'Local',
  'inference.statusLocalHint': 'Local inference at {{url}}',
  'inference.statusConfidential': 'Confidential',
  'inference.statusTee': 'TEE',
} as const;
