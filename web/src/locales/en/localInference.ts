export const localInference = {
  'localInference.unavailable.title': 'Local inference is unavailable',
  'localInference.unavailable.body':
    'Local is selected, but no verified Local endpoint is reachable. Your prompt was not sent. Start or configure your Local server, then try again.',
  'localInference.unavailable.configure': 'Configure / start Local…',
  'localInference.unavailable.useConfidential': 'Use Confidential (KIV) instead',
  'localInference.unavailable.dismiss': 'Dismiss Local inference alert',
  'localInference.settings.title': 'Local inference',
  'localInference.settings.description':
    'Chat with a model server on this device or your LAN, such as Ollama or vLLM. Nothing leaves your network.',
  'localInference.settings.statusLabel': 'Status',
  'localInference.settings.statusConnected': 'Connected — {{label}} at {{url}}',
  'localInference.settings.statusDisconnected': 'No local model server found',
  'localInference.settings.refresh': 'Check again',
  'localInference.settings.refreshing': 'Checking…',
  'localInference.settings.modeLabel': 'Inference mode',
  'localInference.settings.modeLocal': 'Local',
  'localInference.settings.modeLocalHint': 'Use the model server on this device or LAN.',
  'localInference.settings.searchNeedsClient':
    'Web search in local mode needs your own search endpoint.',
  'localInference.settings.configureSearch': 'Set up search',
  'localInference.settings.modeConfidential': 'Confidential',
  'localInference.settings.modeConfidentialHint':
    'Use a verified hosted engine; messages are encrypted end to end.',
  'localInference.settings.setupTitle': 'Set up a local model server',
  'localInference.settings.setupStep1':
    'Install Ollama (or another OpenAI-compatible server) and pull a model.',
  'localInference.settings.setupStep2': 'Start the server, then press Check again.',
  'localInference.settings.serverUrlTitle': 'Server address',
  'localInference.settings.serverUrlLabel': 'Model server URL',
  'localInference.settings.serverUrlHint':
    'Leave it to auto-detect, or enter the address of your server.',
  'localInference.settings.resetAutoDetect': 'Reset to auto-detect',
  'localInference.settings.lanHint':
    'This device or LAN only — not cloud APIs. Use a LAN IP (e.g. http://192.168.1.10:11434) when another device runs Ollama.',
  'localInference.settings.webUnavailable':
    'On-device inference is available in the desktop and mobile apps. Web uses hosted confidential chat (TEE) — open the Hosted chat tab.',
  'localInference.discovery.title': 'Local AI found on this device',
  'localInference.discovery.subtitle':
    '{{label}} is reachable. You can chat on-device or stay on hosted confidential compute.',
  'localInference.discovery.localTitle': 'Chat on this device',
  'localInference.discovery.localBody':
    'Replies come from your own model server. Nothing leaves your network.',
  'localInference.discovery.confidentialTitle': 'Stay confidential',
  'localInference.discovery.confidentialBody':
    'Larger hosted models in a verified hardware enclave, encrypted end to end.',
  'localInference.discovery.footer': 'You can switch anytime in the top bar or in Settings.',
  'localInference.discovery.useLocal': 'Use local',
  'localInference.discovery.stayConfidential': 'Stay confidential',
  'localInference.discovery.openSettings': 'Open Settings',
} as const;
