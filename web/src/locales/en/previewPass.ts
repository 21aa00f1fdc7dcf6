export const previewPass = {
  'previewPass.banner':
    'You have {{count}} preview messages left. Create a free account for a 30-day full hosted trial.',
  'previewPass.signUp': 'Create free account',
  'previewPass.ended.exhaustedTitle': 'Preview messages used up',
  'previewPass.ended.exhaustedSubtitle':
    'You have used every message of this preview pass. Register for a 30-day hosted trial to keep chatting.',
  'previewPass.ended.expiredTitle': 'Preview link expired',
  'previewPass.ended.expiredSubtitle':
    'This preview pass is no longer valid. Register for a new 30-day hosted trial.',
  'previewPass.ended.bulletTrial': '30-day hosted trial at full context after email verification',
  'previewPass.ended.bulletFolder':
    'Keep chats in a folder on your own computer with the desktop app',
  'previewPass.ended.bulletAttestation':
    'Every confidential engine is verified by hardware attestation before you send',
  'previewPass.ended.createAccount': 'Create account',
  'previewPass.ended.downloadMac': 'Download for Mac',
} as const;
