export const vaultImage = {
  'vaultImage.menuAria': 'Image actions',
  'vaultImage.copyImage': 'Copy image',
  'vaultImage.saveImage': 'Save image…',
} as const;
