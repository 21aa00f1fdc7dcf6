export const slash = {
  'slash.paletteAria': 'Slash commands',
  'slash.unknownCommand': 'Unknown command. Type / to see the commands.',
  'slash.group.help': 'Help',
  'slash.help.quick': 'Open the user manual',
  'slash.help.ask': 'Ask a question about Quorvel',
  'slash.help.sheetQuick': 'User manual',
  'slash.help.sheetAsk': 'Help',
  'slash.help.quickIntro':
    'Type /help followed by a question to get an answer from the manual, or browse the commands below.',
  'slash.help.open': 'Open help',
  'slash.help.loading': 'Looking through the manual…',
  'slash.help.preparing': 'Preparing the help model…',
  'slash.help.manualVersion': 'User manual v{{version}} (offline)',
  'slash.help.noTaskModel': 'Select a chat model in the top bar to ask questions about the manual.',
  'slash.help.kivNotReady': 'Confidential crypto is not ready yet. Try again in a moment.',
  'slash.quorvel.help': 'Ask Quorvel for help',
} as const;
