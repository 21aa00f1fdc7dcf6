// A chat state for view tests: every operation is a spy, every value a quiet default, and the
// test sets what it needs. Rendered with the locale provider around it.
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import type { ChatMessage } from '@/store/chatStore';
import { ChatContext, type ChatContextValue, type ChatModelsView } from '../ChatContext';
import { createTranscriptStore } from '../transcriptStore';
import { createChatState, seedChatState } from '../state/chatState';
import { ChatStateContext, type ChatActions } from '../state/ChatStateContext';

export type FakeChatOptions = Partial<ChatContextValue> & { messages?: ChatMessage[] };

/** `messages` fills the transcript store. */
export function fakeChat({ messages = [], ...overrides }: FakeChatOptions = {}): ChatContextValue {
  const base: Partial<ChatContextValue> = {
    isDesktop: true,
    isNativeMobile: false,
    arbelloEnabled: false,
    desktopStorageGate: 'ready',
    activeId: 'chat-1',
    transcript: createTranscriptStore(messages),
    isSending: false,
    chatModels: { mode: 'confidential' } as ChatModelsView,
    streamingChatId: null,
    streamingAssistantMessageId: null,
    sendStatus: null,
    queuedUserMessages: [],
    queuedUserMessageCount: 0,
    alerts: [],
    pendingSkill: null,
    pendingAttachments: [],
    summaries: [],
    newChatTargetCategoryPath: null,
    isDraftChat: () => false,
    skillsSheetSeed: null,
    helpSheet: { open: false, mode: 'quick', question: '', seq: 0 },
    sendUserMessage: vi.fn(async () => true),
    stopGeneration: vi.fn(),
    regenerateAssistantMessage: vi.fn(),
    continueAssistantMessage: vi.fn(),
    removeAssistantMessage: vi.fn(),
    removeConversationRound: vi.fn(),
    updateQueuedUserMessage: vi.fn(),
    removeQueuedUserMessage: vi.fn(),
    moveQueuedUserMessage: vi.fn(),
    openHelpSheet: vi.fn(),
    setHelpSheetOpen: vi.fn(),
    showAlert: vi.fn(),
    dismissAlert: vi.fn(),
    prefillComposer: vi.fn(),
    registerComposerFocusHandler: vi.fn(),
    registerComposerPrefillHandler: vi.fn(),
    registerComposerClearHandler: vi.fn(),
    registerTranscriptPinHandler: vi.fn(),
    pinTranscriptToBottom: vi.fn(),
    ensureStoredChat: vi.fn(async () => 'chat-1'),
    openSkillsSheet: vi.fn(),
    setPendingSkill: vi.fn(),
    clearPendingSkill: vi.fn(),
    clearSkillsSheetSeed: vi.fn(),
  };
  return { ...base, ...overrides } as ChatContextValue;
}

/** The chat store the provider would hold for `chat`, its operations being `chat`'s own. */
export function fakeChatStateHandle(chat: ChatContextValue) {
  const store = createChatState();
  seedChatState(store, chat);
  return { store, actions: chat as ChatActions };
}

export function withChat(chat: ChatContextValue, ui: ReactNode) {
  return (
    <LocaleProvider>
      <ChatStateContext.Provider value={fakeChatStateHandle(chat)}>
        <ChatContext.Provider value={chat}>{ui}</ChatContext.Provider>
      </ChatStateContext.Provider>
    </LocaleProvider>
  );
}

export function renderWithChat(chat: ChatContextValue, ui: ReactNode) {
  const view = render(withChat(chat, ui));
  return {
    ...view,
    rerenderWith: (next: ChatContextValue) => view.rerender(withChat(next, ui)),
  };
}
