// The sheets the chat screen opens over itself: help (a quick look or a question to answer)
// and skills (optionally seeded with a draft made from a chat turn).
import type { SkillsSheetSeed } from '@/skills/SkillsSheet';
import type { HelpSheetRequest } from '../chatTypes';
import type { ChatSliceCreator, SheetsSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

export const createSheetsSlice: ChatSliceCreator<SheetsSlice> = (set) => ({
  helpSheet: { open: false, mode: 'quick', question: '', seq: 0 },
  skillsSheetOpen: false,
  skillsSheetSeed: null,
  // Each request counts up, so asking the same question twice opens the sheet twice.
  requestHelpSheet: ({ mode, question }) =>
    set((state) => ({
      helpSheet: {
        open: true,
        mode,
        question: mode === 'ask' ? (question ?? '').trim() : '',
        seq: state.helpSheet.seq + 1,
      },
    })),
  putHelpSheetOpen: (open) => set((state) => ({ helpSheet: { ...state.helpSheet, open } })),
  putSkillsSheetOpen: (skillsSheetOpen) => set({ skillsSheetOpen }),
  putSkillsSheetSeed: (skillsSheetSeed) => set({ skillsSheetSeed }),
});

export function useHelpSheet(): HelpSheetRequest {
  return useChatState((state) => state.helpSheet);
}

export function useSkillsSheet(): { open: boolean; seed: SkillsSheetSeed | null } {
  const open = useChatState((state) => state.skillsSheetOpen);
  const seed = useChatState((state) => state.skillsSheetSeed);
  return { open, seed };
}
