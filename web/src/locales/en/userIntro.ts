export const userIntro = {
  'userIntro.title': 'Welcome to Quorvel',
  'userIntro.subtitle':
    "Confidential chat is on by default — switch to a local engine anytime. Here's how we protect your privacy.",
  'userIntro.threadWelcome':
    "Hi — I'm Quorvel. Confidential hosted chat is on by default; your conversation history stays in a folder you control.",
  'userIntro.threadUserQuestion': 'How do you protect my privacy?',
  'userIntro.createAccount': 'Create account',
  'userIntro.localOnly': 'Use local engine instead',
  'userIntro.back': 'Back',
  'userIntro.loginHint': 'Sign in to use confidential hosted chat (on by default).',
  'userIntro.noAccount': 'No account yet?',
  'userIntro.bootstrapEngines': 'Connecting to inference engines…',
  'userIntro.bootstrapFailed': 'Could not verify the inference engine.',
  'userIntro.noEngines': 'No inference engines are available for your account yet.',
  'userIntro.retryBootstrap': 'Try again',
  'userIntro.openSettings': 'Open Settings',
  'userIntro.continueAnyway': 'Continue anyway',
} as const;
