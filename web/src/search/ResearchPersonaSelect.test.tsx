import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ChatContextValue } from '@/chat/ChatContext';
import { fakeChat, renderWithChat } from '@/chat/testing/fakeChatContext';
import { chosenResearchPromptId } from './pipeline/researchPrompts';
import { ResearchPersonaSelect } from './ResearchPersonaSelect';

const PROMPTS = [
  { id: 'default', title: 'General', description: 'Balanced.', body: 'b1' },
  { id: 'legal', title: 'Legal', description: 'Statutes first.', body: 'b2' },
];

function researching(overrides: Partial<ChatContextValue> = {}): ChatContextValue {
  return fakeChat({
    threadSearchEnabled: true,
    threadSearchExperience: 'research',
    remoteAppConfig: {
      chatHistoryTtlDays: 7,
      researchSearchAllowed: true,
      researchSystemPrompts: PROMPTS,
    },
    ...overrides,
  });
}

const select = () => screen.queryByTestId('composer-research-persona') as HTMLSelectElement | null;

describe('the research focus select', () => {
  beforeEach(() => localStorage.clear());

  it('offers the configured focuses and keeps the choice per conversation', () => {
    const view = renderWithChat(researching(), <ResearchPersonaSelect chatId="c1" />);
    expect(select()).toHaveAccessibleName('Choose a research focus');
    expect(screen.getByText('Research focus')).toBeInTheDocument();
    expect([...select()!.options].map((o) => o.textContent)).toEqual(['General', 'Legal']);
    expect(select()!.value).toBe('default');

    fireEvent.change(select()!, { target: { value: 'legal' } });
    expect(chosenResearchPromptId('c1')).toBe('legal');
    expect(chosenResearchPromptId('c2')).toBe('default');

    view.rerender(<></>);
    renderWithChat(researching(), <ResearchPersonaSelect chatId="c2" />);
    expect(select()!.value).toBe('default');
  });

  it('offers the built-in focus when the configuration has none', () => {
    renderWithChat(
      researching({
        remoteAppConfig: { chatHistoryTtlDays: 7, researchSearchAllowed: true },
      }),
      <ResearchPersonaSelect chatId="c1" />,
    );
    expect([...select()!.options].map((o) => o.textContent)).toEqual([
      'General research (default)',
    ]);
  });

  it.each([
    ['standard depth', { threadSearchExperience: 'expert' as const }, 'c1'],
    ['search switched off for the chat', { threadSearchEnabled: false }, 'c1'],
    [
      'research not allowed',
      { remoteAppConfig: { chatHistoryTtlDays: 7, researchSearchAllowed: false } },
      'c1',
    ],
    ['no chat', {}, null],
  ])('is hidden with %s', (_name, overrides, chatId) => {
    renderWithChat(researching(overrides), <ResearchPersonaSelect chatId={chatId} />);
    expect(select()).toBeNull();
  });
});
