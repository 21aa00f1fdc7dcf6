export const sidebar = {
  'sidebar.generating': 'Generating…',
  'sidebar.noMessagesYet': 'No messages yet',
  'sidebar.chatUnreadable': 'This chat cannot be read',
  'sidebar.newChatFailed': 'New chat failed',
  'sidebar.newChatFailedDetail': 'Could not create a new conversation.',
  'sidebar.autoOrganizeHint':
    'Use the main model to suggest folders (max 3 levels: up to 2 categories + the chat) for each chat',
  'sidebar.autoOrganizeNeedTask': 'Select a chat model in the top bar to auto-organize.',
  'sidebar.chatTitlePlaceholder': 'Chat title',
  'sidebar.autoOrganizeDone': 'Auto-organize finished',
} as const;
