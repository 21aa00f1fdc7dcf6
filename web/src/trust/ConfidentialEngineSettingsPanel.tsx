// Settings → Inference → Hosted chat: the confidential engines and their trust state.
export { ConfidentialSettingsSection as ConfidentialEngineSettingsPanel } from '@/trustScreens/ConfidentialSettingsSection';
