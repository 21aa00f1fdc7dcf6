// What the composer shows besides its own text: the skill attached to the next send and the
// notice of a send kept because the local model server could not be reached, and the note on a
// send given back because it was never stored.
import type { PendingSkill } from '../turn/turnTypes';
import type { ChatSliceCreator, ComposerSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

export const createComposerSlice: ChatSliceCreator<ComposerSlice> = (set) => ({
  pendingSkill: null,
  localInferenceUnavailableNotice: false,
  unsentDraftNotice: false,
  putPendingSkill: (pendingSkill) => set({ pendingSkill }),
  putUnsentDraftNotice: (unsentDraftNotice) => set({ unsentDraftNotice }),
  putLocalInferenceUnavailableNotice: (localInferenceUnavailableNotice) =>
    set({ localInferenceUnavailableNotice }),
});

export function usePendingSkill(): PendingSkill | null {
  return useChatState((state) => state.pendingSkill);
}

export function useLocalInferenceUnavailableNotice(): boolean {
  return useChatState((state) => state.localInferenceUnavailableNotice);
}

export function useUnsentDraftNotice(): boolean {
  return useChatState((state) => state.unsentDraftNotice);
}
