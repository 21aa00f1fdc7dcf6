import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ChatModelsView } from '@/chat/ChatContext';
import { fakeChat, renderWithChat } from '@/chat/testing/fakeChatContext';
import { ComposerLinkChips, LinkFetchFailureNotice } from './ComposerLinkFetch';
import { linkFetchSession } from './linkFetchSession';

const slot = { chatId: 'c1', isSending: false, focusInput: () => undefined };

function chips(draft: string, chat: Parameters<typeof fakeChat>[0] = {}) {
  renderWithChat(fakeChat(chat), <ComposerLinkChips {...slot} draft={draft} />);
  return screen.queryAllByTestId('composer-link-chip').map((chip) => ({
    status: chip.dataset.status,
    text: chip.textContent,
  }));
}

beforeEach(() => linkFetchSession.reset());

describe('link chips above the composer', () => {
  it('names the links of the draft a send will read', () => {
    expect(chips('read https://a.example/x. and http://b.example')).toEqual([
      { status: 'pending', text: 'https://a.example/xWill read this link when you send' },
      { status: 'pending', text: 'http://b.exampleWill read this link when you send' },
    ]);
  });

  it('shows none when the model gets the web tools (search on, a model that calls tools)', () => {
    const chatModels = { mode: 'confidential', chosenModel: 'qwen3.6-30b' } as ChatModelsView;
    expect(chips('https://a.example', { threadSearchEnabled: true, chatModels })).toEqual([]);
    expect(chips('no links here')).toEqual([]);
  });

  it('follows the links of a send while they are read', () => {
    renderWithChat(fakeChat(), <ComposerLinkChips {...slot} draft="" />);
    act(() =>
      linkFetchSession.progress([
        { url: 'https://a.example', displayUrl: 'https://a.example', status: 'ok', charCount: 4 },
        { url: 'https://b.example', displayUrl: 'https://b.example', status: 'fetching' },
        {
          url: 'https://c.example',
          displayUrl: 'https://c.example',
          status: 'failed',
          error: 'http_404',
        },
      ]),
    );
    expect(screen.getAllByTestId('composer-link-chip').map((c) => c.textContent)).toEqual([
      'https://a.exampleLink read',
      'https://b.exampleReading link…',
      'https://c.exampleCould not read link · Page not found (404)',
    ]);
    act(() => linkFetchSession.finish([]));
    expect(screen.queryAllByTestId('composer-link-chip')).toEqual([]);
  });
});

describe('the link notice above the composer', () => {
  it('names failed links until dismissed; the next send that reads links replaces it', () => {
    renderWithChat(fakeChat(), <LinkFetchFailureNotice />);
    const failed = (n: number) => ({
      url: `https://f${n}.example`,
      displayUrl: `https://f${n}.example`,
      status: 'failed' as const,
      error: 'timeout',
    });
    act(() =>
      linkFetchSession.finish([
        failed(1),
        failed(2),
        { url: 'https://ok.example', displayUrl: 'https://ok.example', status: 'ok' },
        failed(3),
        failed(4),
      ]),
    );
    const notice = within(screen.getByTestId('link-fetch-failure'));
    notice.getByText('4 linked document(s) could not be fetched');
    expect(notice.getByText(/f1\.example/).textContent).toBe(
      [1, 2, 3]
        .map((n) => `https://f${n}.example — Timed out while fetching this URL from your device`)
        .concat('…and 1 more')
        .join('\n'),
    );
    fireEvent.click(notice.getByRole('button', { name: 'Dismiss link fetch notice' }));
    expect(screen.queryByTestId('link-fetch-failure')).toBeNull();
    act(() => linkFetchSession.finish([failed(1)]));
    screen.getByText('Could not fetch linked documents');
    act(() => linkFetchSession.start([]));
    expect(screen.queryByTestId('link-fetch-failure')).toBeNull();
  });
});
