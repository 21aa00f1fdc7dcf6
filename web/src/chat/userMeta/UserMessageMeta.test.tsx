import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import * as externalLinks from '@/shell/externalLinks';
import { MessageItem } from '../messages/MessageItem';
import { userMessageContent } from '../turn/modelMessages';

const actions = {
  regenerate: vi.fn(),
  continueReply: vi.fn(),
  askRemoval: vi.fn(),
  prefillComposer: vi.fn(),
  sendFollowUp: vi.fn(),
  saveAsSkill: null,
  suggestSaferWording: null,
};

function showUserMessage(content: string) {
  return render(
    <LocaleProvider>
      <MessageItem
        message={{ id: 'u1', role: 'user', content, timestamp: 1_000 }}
        live={false}
        previousUserText={null}
        showFollowUps={false}
        actions={actions}
        now={2_000}
      />
    </LocaleProvider>,
  );
}

describe('what a sent user message carries', () => {
  it('shows its fetched links with how each went, then its attachments, then its text', () => {
    const open = vi.spyOn(externalLinks, 'openExternalUrl').mockResolvedValue();
    showUserMessage(
      userMessageContent('Compare these', {
        urlFetches: [
          {
            url: 'https://a.example/report',
            displayUrl: 'a.example/report',
            status: 'ok',
            charCount: 1200,
          },
          { url: 'https://b.example/', status: 'failed', error: 'gateway_fetch_failed' },
          { url: 'https://c.example/', status: 'failed', error: 'http_502' },
          { url: 'https://d.example/', status: 'pending' },
          { url: 'javascript:alert(1)', status: 'ok' },
        ],
        attachments: [
          { fileId: 'f1', fileName: 'chart.png', modality: 'image' },
          { fileId: 'f2', fileName: 'notes.pdf', modality: 'text' },
        ],
      }),
    );
    const chips = screen.getAllByTestId('message-link-chip');
    expect(chips.map((chip) => chip.textContent)).toEqual([
      'a.example/reportfetched · 1200 chars',
      'https://b.example/failed · Gateway could not fetch this URL',
      'https://c.example/failed · HTTP error 502',
      'https://d.example/fetching…',
      'javascript:alert(1)fetched',
    ]);
    expect(within(chips[4]!).queryByRole('link')).toBeNull();
    fireEvent.click(within(chips[0]!).getByRole('link'));
    expect(open).toHaveBeenCalledWith('https://a.example/report');
    expect(
      screen.getAllByTestId('message-attachment').map((a) => [a.textContent, a.dataset.modality]),
    ).toEqual([
      ['chart.png', 'image'],
      ['notes.pdf', 'text'],
    ]);
    const body = screen.getByTestId('chat-message-body');
    expect(body.textContent).toBe('Compare these');
  });

  it.each([
    ['no comment', 'Just text'],
    ['a broken comment', 'Text\n\n<!-- quorvel-user-meta: {oops -->\n'],
    [
      'malformed entries',
      'Text\n\n<!-- quorvel-user-meta: {"attachments":[{"fileId":1,"fileName":"x"},"y"],"urlFetches":[{"url":"https://a.example/","status":"done"},{"status":"ok"}]} -->\n',
    ],
  ])('shows nothing more for %s', (_name, content) => {
    showUserMessage(content);
    expect(screen.queryByTestId('message-user-meta')).toBeNull();
  });
});
