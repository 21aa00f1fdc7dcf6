import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadLocale } from '@/locales/i18n';
import * as signIn from '@/auth/requestSignIn';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { SearchFailureNotice } from '@/search/SearchFailureNotice';
import { searchFailureNotice } from '@/search/lastSearchFailure';
import { composerMounts } from './composerMounts';
import type { ChatContextValue } from '../ChatContext';
import { hostedSetupGuidance } from '../hostedSetupGuidance';
import { fakeChat, renderWithChat } from '../testing/fakeChatContext';
import {
  HostedSetupGuidanceNotice,
  LocalInferenceUnavailableNotice,
  ThreadQualityNotice,
} from './ComposerNotices';

function notices(overrides: Partial<ChatContextValue>) {
  const chat = fakeChat({
    openSettingsFocus: vi.fn(),
    openConfidentialSettings: vi.fn(),
    createChat: vi.fn(),
    dismissThreadQualityBanner: vi.fn(),
    regenerateLastRepetitionAssistant: vi.fn(),
    summarizeAndContinueThread: vi.fn(),
    dismissHostedSetupGuidance: vi.fn(),
    dismissLocalInferenceUnavailable: vi.fn(),
    resumeInterruptedSendWithConfidential: vi.fn(),
    ...overrides,
  });
  renderWithChat(
    chat,
    <>
      <LocalInferenceUnavailableNotice />
      <ThreadQualityNotice />
      <HostedSetupGuidanceNotice />
    </>,
  );
  return chat;
}

describe('composer notices', () => {
  it('stand in their order: the failed search second, the planned maintenance last', () => {
    expect(composerMounts.notices.map((notice) => notice.name)).toEqual([
      'LocalInferenceUnavailableNotice',
      'SearchFailureNotice',
      'LinkFetchFailureNotice',
      'ImageEditFailureNotice',
      'ThreadQualityNotice',
      'HostedSetupGuidanceNotice',
      'LocalSearchSetup',
      'PlannedMaintenance',
      'ComposerFileDrop',
    ]);
  });

  it('a failed search shows until dismissed', () => {
    render(
      <LocaleProvider>
        <SearchFailureNotice />
      </LocaleProvider>,
    );
    expect(screen.queryByTestId('search-failure')).toBeNull();
    act(() => searchFailureNotice.show({ title: 'Search could not run', body: 'HTTP 502' }));
    const notice = within(screen.getByTestId('search-failure'));
    notice.getByText('Search could not run');
    notice.getByText('HTTP 502');
    fireEvent.click(notice.getByRole('button', { name: 'Dismiss search notice' }));
    expect(screen.queryByTestId('search-failure')).toBeNull();
  });

  it('show nothing without their state', () => {
    notices({ activeThreadCollapseCount: 0, hostedSetupGuidance: null });
    expect(screen.queryAllByRole('status')).toHaveLength(0);
  });

  it('local inference unavailable: configure, use confidential instead, dismiss', () => {
    const chat = notices({ localInferenceUnavailableNotice: true });
    const notice = within(screen.getByTestId('local-inference-unavailable'));
    notice.getByText('Local inference is unavailable');
    fireEvent.click(notice.getByRole('button', { name: 'Configure / start Local…' }));
    expect(chat.openSettingsFocus).toHaveBeenCalledWith({ category: 'inference', sub: 'local' });
    fireEvent.click(notice.getByRole('button', { name: 'Use Confidential (KIV) instead' }));
    expect(chat.resumeInterruptedSendWithConfidential).toHaveBeenCalled();
    fireEvent.click(notice.getByRole('button', { name: 'Dismiss Local inference alert' }));
    expect(chat.dismissLocalInferenceUnavailable).toHaveBeenCalled();
  });

  it.each([
    [1, false, ['Regenerate', 'New thread']],
    [2, false, ['Regenerate', 'New thread', 'Summarize and continue']],
    [3, true, ['Regenerate', 'New thread', 'Summarize and continue']],
  ])('thread quality with %i looped replies (sending: %s)', (count, isSending, buttons) => {
    const chat = notices({ activeThreadCollapseCount: count, isSending });
    const notice = within(screen.getByTestId('thread-quality'));
    notice.getByText('Replies in this thread are getting worse');
    const actions = buttons.map((name) => notice.getByRole('button', { name }));
    expect(notice.queryAllByRole('button')).toHaveLength(buttons.length + 1);
    for (const button of actions) expect(button).toHaveProperty('disabled', isSending);
    if (isSending) return;
    for (const button of actions) fireEvent.click(button);
    expect(chat.regenerateLastRepetitionAssistant).toHaveBeenCalled();
    expect(chat.createChat).toHaveBeenCalled();
    if (count >= 2) expect(chat.summarizeAndContinueThread).toHaveBeenCalled();
    fireEvent.click(notice.getByRole('button', { name: 'Dismiss' }));
    expect(chat.dismissThreadQualityBanner).toHaveBeenCalled();
  });

  it('a dismissed thread-quality banner stays hidden', () => {
    notices({ activeThreadCollapseCount: 2, threadQualityBannerDismissed: true });
    expect(screen.queryByTestId('thread-quality')).toBeNull();
  });

  const base = {
    localRoute: false,
    confidentialModeOn: true,
    trustErrorShown: false,
    trustCheckRunning: false,
    cryptoReady: true,
    needsSignIn: false,
    enginesError: null,
    engines: [{ engineId: 'e1', models: ['m'] }],
    chosenEngineId: 'e1',
    chosenModel: 'm',
    trustFresh: true,
  };

  it.each<[string, object, string, string[]]>([
    ['sign-in', { needsSignIn: true }, 'Sign in for confidential chat', ['Sign in']],
    [
      'engine list error',
      { enginesError: 'HTTP 502 from gateway' },
      'HTTP 502 from gateway',
      ['Open Settings'],
    ],
    [
      'stale trust',
      { trustFresh: false },
      'Your next message checks the engine first',
      ['Open Settings'],
    ],
    ['model of another engine', { chosenModel: 'other' }, 'Choose a model of this engine', []],
  ])('setup guidance: %s', (_name, patch, text, buttons) => {
    const open = vi.spyOn(signIn, 'requestSignIn').mockImplementation(() => undefined);
    const chat = notices({ hostedSetupGuidance: hostedSetupGuidance({ ...base, ...patch }) });
    const notice = within(screen.getByTestId('hosted-setup-guidance'));
    notice.getByText(text);
    expect(notice.getAllByRole('button').map((b) => b.textContent)).toEqual([...buttons, '×']);
    for (const name of buttons) fireEvent.click(notice.getByRole('button', { name }));
    if (buttons.includes('Sign in')) expect(open).toHaveBeenCalled();
    if (buttons.includes('Open Settings')) expect(chat.openConfidentialSettings).toHaveBeenCalled();
    fireEvent.click(notice.getByRole('button', { name: 'Dismiss' }));
    expect(chat.dismissHostedSetupGuidance).toHaveBeenCalled();
  });

  describe('right after signing in again (the engine is not yet checked)', () => {
    afterEach(() => window.localStorage.removeItem('quorvel.locale'));

    it.each([
      [
        'en',
        'Your next message checks the engine first',
        "Before anything is sent, the engine's attestation is checked; the message goes out only if the check passes. You can also check it now in Settings.",
      ],
      [
        'zh-CN',
        '下一条消息会先检查引擎',
        '发送任何内容之前，会先检查引擎的远程证明；检查通过后消息才会发出。你也可以现在在设置中检查。',
      ],
    ])('%s: the notice says what the next send does', async (locale, title, body) => {
      await loadLocale(locale as 'en' | 'zh-CN');
      window.localStorage.setItem('quorvel.locale', locale);
      notices({ hostedSetupGuidance: hostedSetupGuidance({ ...base, trustFresh: false }) });
      const notice = within(screen.getByTestId('hosted-setup-guidance'));
      notice.getByText(title);
      notice.getByText(body);
      expect(screen.getByTestId('hosted-setup-guidance').textContent).not.toMatch(
        /Verify the engine|验证引擎/,
      );
    });
  });
});
