export const attach = {
  'attach.visionConfidentialConfirm':
    'Confidential mode cannot send image bytes yet.\n\nSend this message with text excerpts only (no images)?',
  'attach.visionTextOnlyConfirm': 'Send without image bytes (text excerpts only)?',
  'attach.visionSwitchConfirm':
    '{{current}} may not accept images.\n\nSwitch to {{suggested}} for this message and attach images?',
  'attach.visionNoModelConfirm':
    'No vision-capable model is configured.\n\nSend without image bytes (text excerpts only)?',
  'attach.preview.alt': 'Attached image {{fileName}}',
  'attach.visionTitle': 'Pictures in this message',
  'attach.visionSwitchModel': 'Switch model',
  'attach.visionKeepModel': 'Keep this model',
  'attach.visionSendTextOnly': 'Send text only',
} as const;
