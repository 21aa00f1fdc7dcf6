import { fireEvent, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ChatContext, type ChatContextValue } from '@/chat/ChatContext';
import { createTranscriptStore } from '@/chat/transcriptStore';
import { ChatStateContext } from '@/chat/state/ChatStateContext';
import { fakeChatStateHandle } from '@/chat/testing/fakeChatContext';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { CategoryRefineReminder } from './CategoryRefineReminder';
import { ChatStorageContext, type ChatStorageValue } from './ChatStorageContext';
import type { ChatMessage, ChatSummary } from './chatStore';
import type { CategoryRefineSuggestion, RefineRequestOutcome } from './useFolderOrganizer';

vi.mock('@/shell/platform', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/platform')>()),
  isDesktopShell: () => true,
}));

const ID = 'a0000000-0000-4000-8000-000000000001';

function prompts(count: number): ChatMessage[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `m${i}`,
    role: 'user',
    content: `question ${i}`,
    timestamp: i,
  }));
}

/** The reminder over a chat filed into "Travel" at its 2nd user turn, now at its 4th. */
function Harness({ outcome, moved }: { outcome: RefineRequestOutcome; moved: string[][] }) {
  const [suggestion, setSuggestion] = useState<CategoryRefineSuggestion | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const summary: ChatSummary = {
    id: ID,
    title: 'Kyoto',
    updatedAt: 1,
    preview: '',
    expiresAt: null,
    categoryPath: ['Travel'],
    categoryAutoAtUserTurns: 2,
  };
  const storage = {
    activeChatId: ID,
    summaries: [summary],
    emptyFolders: [],
    categoryRefineSuggestion: suggestion,
    categoryRefineBusy: false,
    hasTaskModel: () => true,
    isRefineDismissed: () => dismissed,
    suggestCategoryRefinementForActiveChat: () => {
      if (outcome.kind === 'same' || outcome.kind === 'different')
        setSuggestion({ chatId: ID, path: outcome.path });
      return Promise.resolve(outcome);
    },
    applyCategoryRefinementSuggestion: () => {
      moved.push(suggestion!.path);
      setSuggestion(null);
      setDismissed(true);
      return Promise.resolve();
    },
    clearCategoryRefinementSuggestion: () => setSuggestion(null),
    dismissCategoryRefineReminder: () => setDismissed(true),
    moveChatToFolder: () => Promise.resolve(),
  } as unknown as ChatStorageValue;
  const [chat] = useState(
    () => ({ transcript: createTranscriptStore(prompts(4)) }) as unknown as ChatContextValue,
  );
  const [chatState] = useState(() => fakeChatStateHandle(chat));
  return (
    <ChatStorageContext.Provider value={storage}>
      <ChatStateContext.Provider value={chatState}>
        <ChatContext.Provider value={chat}>
          <CategoryRefineReminder />
        </ChatContext.Provider>
      </ChatStateContext.Provider>
    </ChatStorageContext.Provider>
  );
}

describe('refine reminder', () => {
  it('suggests a folder and moves the chat there on request', async () => {
    const moved: string[][] = [];
    renderWithProviders(
      <Harness
        outcome={{ kind: 'different', current: ['Travel'], path: ['Travel', 'Japan'] }}
        moved={moved}
      />,
    );
    expect(screen.getByTestId('refine-reminder')).toHaveTextContent('sorted into Travel');
    fireEvent.click(screen.getByTestId('refine-suggest'));
    expect(await screen.findByTestId('refine-suggestion')).toHaveTextContent(
      'Current: Travel. Suggested: Travel → Japan.',
    );
    fireEvent.click(screen.getByTestId('refine-apply'));
    await waitFor(() => expect(screen.queryByTestId('refine-suggestion')).toBeNull());
    expect(moved).toEqual([['Travel', 'Japan']]);
    expect(screen.queryByTestId('refine-reminder')).toBeNull();
  });

  it.each<[RefineRequestOutcome, string, string]>([
    [{ kind: 'same', path: ['Travel'] }, 'refine-same', 'The current folder still fits best.'],
    [{ kind: 'none' }, 'refine-notice', 'The task model did not return a category.'],
    [{ kind: 'failed', message: 'engine busy' }, 'refine-notice', 'engine busy'],
  ])('%j', async (outcome, testId, text) => {
    renderWithProviders(<Harness outcome={outcome} moved={[]} />);
    fireEvent.click(screen.getByTestId('refine-suggest'));
    expect(await screen.findByTestId(testId)).toHaveTextContent(text);
  });

  it('"Not now" hides it', () => {
    renderWithProviders(<Harness outcome={{ kind: 'none' }} moved={[]} />);
    fireEvent.click(screen.getByText('Not now'));
    expect(screen.queryByTestId('refine-reminder')).toBeNull();
  });
});
