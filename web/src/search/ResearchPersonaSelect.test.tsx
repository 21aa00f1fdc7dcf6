import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ChatContextValue } from '@/chat/ChatContext';
import { fakeChat, renderWithChat, withChat } from '@/chat/testing/fakeChatContext';
import { chosenResearchPromptId, newChatResearchPrompt } from './pipeline/researchPrompts';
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
  beforeEach(() => {
    localStorage.clear();
    newChatResearchPrompt.forget();
  });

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

  it('keeps a choice made before the chat exists for the new chat; another chat drops it', () => {
    const drafts = new Set<string>();
    const chat = researching({ isDraftChat: (id) => drafts.has(id) });
    const view = renderWithChat(chat, <ResearchPersonaSelect chatId={null} />);
    const show = (chatId: string | null) =>
      view.rerender(withChat({ ...chat }, <ResearchPersonaSelect chatId={chatId} />));
    fireEvent.change(select()!, { target: { value: 'legal' } });
    expect(newChatResearchPrompt.get()).toBe('legal');

    // The send opens a draft, then stores it under the same id; its first turn takes it over.
    drafts.add('n1');
    show('n1');
    expect(select()!.value).toBe('legal');
    drafts.delete('n1');
    show('n1');
    expect(select()!.value).toBe('legal');
    expect(newChatResearchPrompt.get()).toBe('legal');

    show('older-chat');
    expect(select()!.value).toBe('default');
    expect(newChatResearchPrompt.get()).toBeNull();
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
  ])('is hidden with %s', (_name, overrides, chatId) => {
    renderWithChat(researching(overrides), <ResearchPersonaSelect chatId={chatId} />);
    expect(select()).toBeNull();
  });
});
