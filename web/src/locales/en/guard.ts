export const guard = {
  'guard.recoveryAria': 'Ways to continue',
  'guard.editPrompt': 'Edit message',
  'guard.suggestRewrite': 'Suggest safer wording',
  'guard.regenerate': 'Regenerate',
  'guard.suggesting': 'Suggesting…',
} as const;
