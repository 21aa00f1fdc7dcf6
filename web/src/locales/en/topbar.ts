export const topbar = {
  'topbar.modelLabel': 'Model',
  'topbar.noModels': 'No models available',
  'topbar.apiUnreachable': 'Chat API unreachable',
  'topbar.refreshModels': 'Refresh models',
  'topbar.inferenceConfidentialHint': 'Confidential: encrypted end to end to a verified engine',
  'topbar.selectConfidentialEngineFirst': 'Choose a confidential engine in Settings first',
  'topbar.noConfidentialModels': 'No confidential models available',
  'topbar.taskModelLabel': 'Task model',
  'topbar.taskModelAuto': 'Automatic ({{model}})',
} as const;
