export const alert = {
  'alert.confidentialCryptoTitle': 'Confidential crypto unavailable',
  'alert.confidentialCryptoBody':
    'Native KIV crypto is not available. Rebuild the desktop app after syncing the envelope signing seed.',
  'alert.engineTrustFailedTitle': 'Engine trust verification failed',
  'alert.platformTrustFailedTitle': 'Gateway platform attestation failed',
  'alert.gatewayUnreachableTitle': 'Could not reach the gateway',
  'alert.connectionDroppedTitle': 'Connection dropped',
  'alert.confidentialSignInRequiredBody':
    'Confidential hosted inference requires a Quorvel account. Sign in, pick an engine, and verify attestation in Settings.',
  'alert.folderAccessTitle': 'Folder access required',
  'alert.taskModelRequiredTitle': 'Chat model required',
  'alert.taskModelRequiredBody':
    'Select a model in the top bar so Quorvel can suggest a folder path for each conversation.',
  'alert.chatApiNotConfiguredTitle': 'Chat API not configured',
  'alert.chatApiNotConfiguredBody': 'Set a chat API base URL before running auto-organize.',
  'alert.attachUnavailableTitle': 'Attachments unavailable',
  'alert.attachUnavailableBody':
    'Document attach requires the desktop app or mobile app with a synced Markdown data folder.',
  'alert.attachFailedTitle': 'Could not attach document',
  'alert.sendCancelledTitle': 'Send cancelled',
  'alert.sendCancelledBody':
    'The reply was not sent. Your attachment is still on the composer — try again.',
  'alert.teamVaultFailedTitle': 'Team vault upload failed',
  'alert.newChatNotSavedTitle': 'New chat did not save',
  'alert.newChatNotSavedBody':
    'This is usually the conversations folder or filesystem permission.\n\n{{detail}}',
  'alert.couldNotDeleteChatTitle': 'Could not delete chat',
  'alert.invalidTitleTitle': 'Invalid title',
  'alert.invalidTitleBody': 'Enter a non-empty name.',
  'alert.titleTooLongTitle': 'Title too long',
  'alert.titleTooLongBody': 'Use at most {{max}} characters.',
  'alert.couldNotRenameTitle': 'Could not rename chat',
  'alert.expertQuotaTitle': 'Standard search unavailable',
  'alert.expertQuotaBody':
    'Standard search could not run right now. Turn search off for this send, or try again shortly.',
  'alert.expertQuotaBodyRetry':
    'Standard search could not run right now. Try again in about {{hours}} hour(s).',
  'alert.standardSearchNotAllowedBody':
    'Standard search is not available on this account. Sign in or upgrade, then try again.',
  'alert.researchQuotaTitle': 'Research limit reached',
  'alert.researchQuotaBody':
    'You have used today’s Research quota (or monthly cap). Buy a Research pack in Settings, or try again later.',
  'alert.researchQuotaBodyWithPack':
    'Daily Research cap reached. You have {{packCredits}} pack credit(s) — they apply automatically on the next run. Or buy more in Settings. Resets in ~{{hours}} hour(s).',
  'alert.researchNotAllowedTitle': 'Research requires Pro',
  'alert.researchNotAllowedBody':
    'Research mode is included with Pro. Upgrade to Pro to use full-page research search.',
  'alert.searchConsentDeniedTitle': 'Web search skipped',
  'alert.searchConsentDeniedBody':
    'Task-model query prep failed and redacted fallback was not allowed. Your message will send without web sources.',
  'alert.webSearchNoResultsTitle': 'Web search did not return results',
  'alert.webSearchNoResultsBody': '{{error}} The assistant will continue without retrieved pages.',
  'alert.localSearchNeedsEndpointTitle': 'Set up your own web search',
  'alert.localSearchNeedsEndpointBody':
    'Local inference cannot use Server search. In Settings → Web search → Endpoints, set Client URL and API key so this device can call your search service.',
  'alert.searchCouldNotRunTitle': 'Search could not run',
  'alert.searchCouldNotRunBody':
    '{{detail}} Your message will still be sent, but without web search context.',
  'alert.confidentialUnavailableTitle': 'Confidential mode unavailable',
  'alert.confidentialModeUnavailableBody':
    'KIV crypto failed to load. Rebuild the desktop app after syncing the envelope signing seed.',
  'alert.chatTimedOutTitle': 'Chat timed out',
  'alert.chatTimedOutPartialBody':
    'Reply timed out after {{sec}}s; partial content was saved. {{hint}}',
  'alert.signInRequiredTitle': 'Sign in required',
  'alert.chatRequestFailedTitle': 'Chat request failed',
  'alert.openLinkFailedTitle': 'Could not open the link',
  'alert.sendFailedTitle': 'Send failed (before or after API)',
  'alert.couldNotRemoveResponseTitle': 'Could not remove response',
  'alert.couldNotRemoveRoundTitle': 'Could not remove round',
  'alert.autoOrganizeDoneBody':
    '{{applied}} of {{total}} updated. Some issues: {{issues}}{{more}}.',
  'alert.autoOrganizeMoreSuffix': ' …and {{count}} more',
  'alert.chatCopyKeptTitle': 'A copy of this chat was kept',
} as const;
