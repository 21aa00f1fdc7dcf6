export const guard = {
  'guard.recoveryAria': 'Ways to continue',
  'guard.editPrompt': 'Edit message',
  'guard.suggestRewrite': 'Suggest safer wording',
  'guard.regenerate': 'Regenerate',
  'guard.suggesting': 'Suggesting…',
  'guard.rewrite.unauthorizedTitle': 'Sign in required',
  'guard.rewrite.unauthorizedBody':
    'Suggest rewrite requires a signed-in CN account. Sign in and try again.',
  'guard.rewrite.notConfiguredTitle': 'Guard not configured',
  'guard.rewrite.notConfiguredBody': 'QUORVEL_GUARD_MODEL is not configured on the server.',
  'guard.rewrite.stillBlockedTitle': 'Rewrite still blocked',
  'guard.rewrite.stillBlockedBody':
    'The suggested rewrite still failed the safety policy. Edit manually and try again.',
  'guard.rewrite.failedTitle': 'Rewrite suggestion failed',
  'guard.rewrite.failedHint':
    'Check that the gateway, the task model and the local model server are running, or edit the message manually.',
  'guard.rewrite.tryLater': 'Try again later.',
} as const;
