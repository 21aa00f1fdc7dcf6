// The composer's search row and the turn read the same search profile: the row shows exactly
// when the turn would search (on the desktop, for both routes and both stored modes).
import { screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeChat, renderWithChat } from '@/chat/testing/fakeChatContext';
import { ComposerSearchControls } from './ComposerSearchControls';
import { save_search_settings } from './searchSettings';
import { planTurnSearch } from './turnSearchPlan';

type DesktopWindow = Window & { __QUORVEL_DESKTOP__?: boolean };

describe('the composer search row and the turn agree', () => {
  beforeEach(() => {
    localStorage.clear();
    (window as DesktopWindow).__QUORVEL_DESKTOP__ = true;
  });
  afterEach(() => {
    delete (window as DesktopWindow).__QUORVEL_DESKTOP__;
  });

  it.each([
    ['local route, nothing stored: off', true, null, false],
    ['local route, own endpoint chosen', true, 'client' as const, true],
    ['confidential route, nothing stored: the gateway searches', false, null, true],
    ['confidential route, switched off', false, 'off' as const, false],
  ])('%s', (_name, localInference, storedMode, searches) => {
    const platform = { isDesktop: true, isNativeMobile: false, localInference };
    if (storedMode) save_search_settings({ mode: storedMode }, platform);
    renderWithChat(
      fakeChat({ threadSearchEnabled: true }),
      <ComposerSearchControls localInference={localInference} />,
    );
    const plan = planTurnSearch({
      chatSearchEnabled: true,
      researchSearchAllowed: false,
      localInference,
      modelId: null,
      userText: 'weather in Lyon',
    });
    expect(plan.searchWanted).toBe(searches);
    expect(screen.queryByTestId('composer-search') !== null).toBe(searches);
  });
});
