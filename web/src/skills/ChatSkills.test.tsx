import { screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ChatContext, type ChatContextValue } from '@/chat/ChatContext';
import { ChatStateContext } from '@/chat/state/ChatStateContext';
import { fakeChatStateHandle } from '@/chat/testing/fakeChatContext';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { ComposerSkillButton, PendingSkillChip, SidebarSkillsEntry } from './ChatSkills';

function renderChat(ui: React.ReactNode, chat: Partial<ChatContextValue>) {
  const value = {
    arbelloEnabled: true,
    isSending: false,
    messages: [],
    pendingSkill: null,
    openSkillsSheet: vi.fn(),
    clearPendingSkill: vi.fn(),
    ...chat,
  } as unknown as ChatContextValue;
  renderWithProviders(
    <ChatStateContext.Provider value={fakeChatStateHandle(value)}>
      <ChatContext.Provider value={value}>{ui}</ChatContext.Provider>
    </ChatStateContext.Provider>,
  );
  return value;
}

describe('skill controls of the chat screen', () => {
  it('are absent while the catalogue is off, except a pending skill already set', () => {
    renderChat(
      <>
        <SidebarSkillsEntry />
        <ComposerSkillButton />
        <PendingSkillChip />
      </>,
      {
        arbelloEnabled: false,
        pendingSkill: {
          kind: 'draft',
          title: 'Tidy',
          description: '',
          steps: ['a'],
          draftKey: 'new',
        },
      },
    );
    expect(screen.queryByTestId('sidebar-skills')).toBeNull();
    expect(screen.queryByTestId('composer-attach-skill')).toBeNull();
    expect(screen.getByTestId('pending-skill').textContent).toBe('Tidydraft');
  });

  it('the Skills entry of the narrow menu closes the menu before the sheet opens', async () => {
    const order: string[] = [];
    renderChat(<SidebarSkillsEntry onBeforeOpen={() => order.push('close menu')} />, {
      openSkillsSheet: () => order.push('open skills'),
    });
    await userEvent.click(await screen.findByTestId('sidebar-skills'));
    expect(order).toEqual(['close menu', 'open skills']);
  });

  it('the chip of a published skill shows its version and removes it', async () => {
    const chat = renderChat(<PendingSkillChip />, {
      pendingSkill: {
        kind: 'published',
        id: 's',
        title: 'Plan',
        description: '',
        steps: [],
        semver: '2.1.0',
      },
    });
    expect(screen.getByTestId('pending-skill').textContent).toBe('Planv2.1.0');
    await userEvent.click(screen.getByRole('button', { name: 'Remove skill' }));
    expect(chat.clearPendingSkill).toHaveBeenCalled();
  });
});
