// The route and models of a send as the screen shows them: confidential or local mode, the
// model lists and choices, the local server's availability, the gateway's configuration and the
// agent-team suggestion switch. The provider computes them (from the models holder, settings and
// the gateway) and mirrors them here.
import type { ChatModelsView } from '../chatTypes';
import type { ChatSliceCreator, ModelsSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

const NO_MODELS: ChatModelsView = {
  mode: 'confidential',
  options: [],
  chosenValue: '',
  chosenModel: null,
  provider: '',
  catalog: {} as ChatModelsView['catalog'],
  loading: false,
  error: null,
  select: () => undefined,
  taskOptions: [],
  taskChosenValue: '',
  taskModel: null,
  selectTask: () => undefined,
};

export const createModelsSlice: ChatSliceCreator<ModelsSlice> = () => ({
  chatModels: NO_MODELS,
  confidentialModeEnabled: true,
  localInferenceAvailable: false,
  localInferenceAvailability: { available: false, baseUrl: null, source: 'none', endpointId: null },
  chatApiError: null,
  remoteAppConfig: null,
  arbelloEnabled: false,
  agentTeamsAutoSuggestEnabled: false,
  authAccountTier: null,
});

/** The model lists and choice of the current mode. */
export function useChatModelsView(): ChatModelsView {
  return useChatState((state) => state.chatModels);
}

/** Whether sends go to the local model server. */
export function useLocalInferenceMode(): boolean {
  return useChatState((state) => state.chatModels.mode === 'local');
}
