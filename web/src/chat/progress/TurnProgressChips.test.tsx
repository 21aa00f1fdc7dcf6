import { act, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MessageList } from '../messages/MessageList';
import { fakeChat, renderWithChat } from '../testing/fakeChatContext';
import { NO_TURN_PROGRESS } from '../turn/turnProgress';
import { ComposerTurnProgress } from './TurnProgressChips';
import { turnProgressStore } from './turnProgressStore';

// The chips of a running turn: in the transcript's status area while it shows, above the
// composer while it does not (the turn runs in another chat), each with its state.
describe('turn progress chips', () => {
  afterEach(() => turnProgressStore.publish(NO_TURN_PROGRESS));

  const progress = {
    searchQueries: [
      { query: 'tide tables Brest 2026', status: 'done' as const },
      { query: '', status: 'failed' as const },
    ],
    agentWorkers: [
      { id: 'r', role: 'research' as const, brief: 'Find facts', status: 'running' as const },
      { id: 'c', role: 'critique' as const, brief: 'Find risks', status: 'pending' as const },
    ],
  };

  const ui = (
    <>
      <MessageList />
      <div data-testid="composer-progress">
        <ComposerTurnProgress />
      </div>
    </>
  );

  it.each([
    { name: 'the open chat runs the turn', streamingChatId: 'chat-1', where: 'chat-status-area' },
    { name: 'another chat runs the turn', streamingChatId: 'chat-2', where: 'composer-progress' },
  ])('$name: the chips show in $where only', ({ streamingChatId, where }) => {
    renderWithChat(fakeChat({ isSending: true, streamingChatId }), ui);
    expect(screen.queryByTestId('turn-progress')).toBeNull();
    act(() => turnProgressStore.publish(progress));
    const chips = screen.getAllByTestId('turn-progress');
    expect(chips).toHaveLength(1);
    expect(within(screen.getByTestId(where)).getByTestId('turn-progress')).toBe(chips[0]);
    expect(screen.getAllByTestId('agent-worker-chip').map((c) => [c.textContent, c.title])).toEqual(
      [
        ['Researchworking', 'Find facts'],
        ['Critiquequeued', 'Find risks'],
      ],
    );
    expect(screen.getAllByTestId('search-query-chip').map((c) => c.textContent)).toEqual([
      'tide tables Brest 2026Searched',
      'SearchSearch failed',
    ]);
    act(() => turnProgressStore.publish(NO_TURN_PROGRESS));
    expect(screen.queryByTestId('turn-progress')).toBeNull();
  });
});
