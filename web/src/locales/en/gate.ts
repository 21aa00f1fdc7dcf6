export const gate = {
  'gate.desktopTitle': 'Choose where to keep your chats',
  'gate.desktopBody':
    'Quorvel saves each chat as Markdown in a folder you choose on this computer. Nothing is uploaded.',
  'gate.desktopChoose': 'Choose folder…',
  'gate.mobileTitle': 'Choose where to keep your chats',
  'gate.mobileBody':
    'Quorvel saves your chats as Markdown files on this device. Use the default folder or pick your own.',
  'gate.mobileUseDefault': 'Use default folder',
  'gate.mobileChoose': 'Choose folder…',
  'gate.mobileCreateFolderTitle': 'Create a Quorvel folder?',
  'gate.mobileCreateFolderBody':
    'The folder you picked is not empty. Create a Quorvel folder inside it for your chats, or use the folder as it is.',
  'gate.mobileCreateFolder': 'Create Quorvel folder',
  'gate.mobileUsePickedFolder': 'Use this folder',
} as const;
