export const threadQuality = {
  'threadQuality.bannerTitle': 'Replies in this thread are getting worse',
  'threadQuality.bannerBody':
    'The model has started repeating itself. Long threads often cause this. Regenerate, start a new thread, or summarize and continue.',
  'threadQuality.regenerate': 'Regenerate',
  'threadQuality.newThread': 'New thread',
  'threadQuality.summarizeContinue': 'Summarize and continue',
  'threadQuality.dismissBanner': 'Dismiss',
  'threadQuality.summarizeFailedTitle': 'Could not summarize thread',
  'threadQuality.summarizeFailedBody':
    'The summary request returned empty text. Try Regenerate or start a new thread.',
  'threadQuality.noModelTitle': 'No chat model selected',
  'threadQuality.noModelBody': 'Select a chat model in the top bar, then try again.',
} as const;
