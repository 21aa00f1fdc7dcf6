export const userIntro = {
  'userIntro.title': 'Welcome to Quorvel',
  'userIntro.subtitle':
    "Confidential chat is on by default — switch to a local engine anytime. Here's how we protect your privacy.",
  'userIntro.threadWelcome':
    "Hi! I'm Quorvel. Ask me anything, or read how your chats stay private.",
  'userIntro.threadUserQuestion': 'How do you protect my privacy?',
  'userIntro.createAccount': 'Create account',
  'userIntro.localOnly': 'Use local inference only',
  'userIntro.back': 'Back',
  'userIntro.loginHint': 'Already have an account?',
  'userIntro.noAccount': 'No account?',
  'userIntro.bootstrapEngines': 'Verifying the inference engine…',
  'userIntro.bootstrapFailed': 'Could not verify the inference engine.',
  'userIntro.noEngines': 'No inference engines are available for your account yet.',
  'userIntro.retryBootstrap': 'Try again',
  'userIntro.openSettings': 'Open Settings',
  'userIntro.continueAnyway': 'Continue anyway',
} as const;
