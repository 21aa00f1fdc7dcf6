export const diagnostics = {
  'diagnostics.title': 'Diagnostics log',
  'diagnostics.bodyDesktop':
    'Errors and warnings are kept here for troubleshooting. Desktop also appends the same lines to quorvel-diagnostics.log in the app’s data folder (~/.local/share/app.quorvel.desktop).',
  'diagnostics.bodyWeb':
    'Errors and warnings are kept here for troubleshooting. Use Save as file to export a .log you can share.',
  'diagnostics.copy': 'Copy',
  'diagnostics.saveFile': 'Save as file…',
  'diagnostics.clear': 'Clear',
  'diagnostics.empty': '(empty log)',
  'diagnostics.developerTrace':
    'Developer trace: write send-debug entries to the console and send debug beacons to 127.0.0.1:7513 (off by default; for development only).',
} as const;
