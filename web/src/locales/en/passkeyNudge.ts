export const passkeyNudge = {
  'passkeyNudge.title': 'Sign in faster with a passkey',
  'passkeyNudge.body':
    'On this Mac or iPhone you can use Face ID or Touch ID instead of your password. Add one now in Account security.',
  'passkeyNudge.add': 'Add a passkey',
  'passkeyNudge.later': 'Later',
} as const;
