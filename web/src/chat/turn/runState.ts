// What one run of the send pipeline shares between its turns and the runner: the reply being
// streamed (its chat, its placeholder and its latest display text), the persist chain of its
// store writes, and the kept copy of the streamed chat's messages that the screen shows while
// the turn runs (switching chats and back shows the live reply), and the progress chips of its
// searches and agent workers.
import type { ChatMessage } from './chatStore';
import { TurnProgressBoard } from './turnProgress';
import type { TurnEnvironment } from './turnTypes';

export class RunState {
  streamedText = '';
  persistChain: Promise<unknown> = Promise.resolve();
  streamingChatId: string | null = null;
  streamingAssistantId: string | null = null;
  liveMessages: ChatMessage[] | null = null;
  readonly progress: TurnProgressBoard;

  constructor(private readonly env: TurnEnvironment) {
    this.progress = new TurnProgressBoard((progress) => env.screen.publishProgress?.(progress));
  }

  /** Shows the kept copy of the streamed chat. */
  showLive(chatId: string, urgent: boolean): void {
    if (!this.liveMessages) return;
    this.env.screen.showMessages(chatId, [...this.liveMessages], urgent);
  }

  /** Puts `content` into the kept copy of one message. */
  setLiveContent(messageId: string, content: string): void {
    if (!this.liveMessages) return;
    this.liveMessages = this.liveMessages.map((m) => (m.id === messageId ? { ...m, content } : m));
  }

  /** The reply as it streams: kept as the latest text and shown when its chat is on screen. */
  showStreamed(chatId: string, messageId: string, content: string): void {
    this.streamedText = content;
    this.setLiveContent(messageId, content);
    if (this.env.screen.activeChatId() === chatId) this.showLive(chatId, false);
  }

  /** Reads the chat from the store again and shows it at once. */
  async refresh(chatId: string): Promise<void> {
    const messages = await this.env.store.getMessages(chatId);
    if (chatId === this.streamingChatId) this.liveMessages = messages;
    this.env.screen.showMessages(chatId, messages, true);
  }

  /** The stored content of one message ('' when it cannot be read). */
  async storedContent(chatId: string, messageId: string): Promise<string> {
    try {
      const messages = await this.env.store.getMessages(chatId);
      return messages.find((m) => m.id === messageId)?.content ?? '';
    } catch {
      return '';
    }
  }
}
