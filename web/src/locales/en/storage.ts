export const storage = {
  'storage.preparing': 'Preparing storage…',
} as const;
