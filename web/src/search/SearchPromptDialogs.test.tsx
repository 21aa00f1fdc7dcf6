import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { SearchPromptDialogs } from './SearchPromptDialogs';
import { SearchPromptQueue, searchPrompts } from './searchPrompts';
import type { ConsentRequest } from './pipeline/consent';

const consent = (over: Partial<ConsentRequest> = {}): ConsentRequest => ({
  endpointKey: 'server::default-orchestrator::gateway',
  endpointLabel: 'Quorvel search server',
  preview: 'tides for [redacted-email]',
  reason: 'legacy_prep_disabled',
  timeoutMs: 30000,
  ...over,
});

describe('the search questions', () => {
  afterEach(() => vi.useRealTimers());

  it('shows one question at a time, first in first out', async () => {
    const queue = new SearchPromptQueue();
    const first = queue.reviewQueries({ queries: ['a'], tier: 'expert', userTextPreview: 'a' });
    const second = queue.askConsent(consent());
    expect(queue.current()?.kind).toBe('preview');
    queue.answer(queue.current()!.id + 1, 'deny');
    expect(queue.current()?.kind).toBe('preview');
    queue.answer(queue.current()!.id, 'skip_search');
    expect(await first).toBe('skip_search');
    expect(queue.current()?.kind).toBe('consent');
    queue.answer(queue.current()!.id, 'allow_once');
    expect(await second).toBe('allow_once');
    expect(queue.current()).toBeNull();
  });

  it('counts a consent not given in time as no consent', async () => {
    vi.useFakeTimers();
    const queue = new SearchPromptQueue();
    const answer = queue.askConsent(consent({ timeoutMs: 45000 }));
    vi.advanceTimersByTime(45000);
    expect(await answer).toBe('deny');
  });

  it('the consent dialog names the endpoint, shows the redacted text and answers', async () => {
    renderWithProviders(<SearchPromptDialogs />);
    let answer!: Promise<string>;
    act(() => {
      answer = searchPrompts.askConsent(consent());
    });
    const dialog = await screen.findByTestId('search-consent-dialog');
    expect(dialog).toHaveTextContent('Quorvel search server');
    expect(screen.getByTestId('search-consent-preview')).toHaveTextContent(
      'tides for [redacted-email]',
    );
    expect(dialog).toHaveTextContent('Prep failed: legacy_prep_disabled');
    fireEvent.click(screen.getByTestId('search-prompt-allow_always'));
    expect(await answer).toBe('allow_always');
    await waitFor(() => expect(screen.queryByTestId('search-consent-dialog')).toBeNull());
  });

  it.each([
    { kind: 'preview' as const, dismissed: 'edit_message' },
    { kind: 'consent' as const, dismissed: 'deny' },
  ])('Escape answers the $kind question with $dismissed', async ({ kind, dismissed }) => {
    renderWithProviders(<SearchPromptDialogs />);
    let answer!: Promise<string>;
    act(() => {
      answer =
        kind === 'preview'
          ? searchPrompts.reviewQueries({
              queries: ['postgres vs mysql'],
              tier: 'research',
              userTextPreview: 'Compare them',
            })
          : searchPrompts.askConsent(consent());
    });
    await screen.findByTestId(`search-${kind}-dialog`);
    if (kind === 'preview')
      expect(screen.getByTestId('search-preview-queries')).toHaveTextContent('postgres vs mysql');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(await answer).toBe(dismissed);
  });
});
