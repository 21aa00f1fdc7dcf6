// Asking the user before an MCP tool runs: one first-in-first-out queue for the whole page,
// one request shown at a time, no time limit.
import { AnswerQueue } from '@/kit/answerQueue';

export interface McpConfirmRequest {
  id: string;
  serverName: string;
  toolName: string;
  argsPreview: string;
}

const PREVIEW_MAX = 500;

export class McpConfirmationQueue {
  private readonly questions = new AnswerQueue<McpConfirmRequest>();

  constructor(private readonly now: () => number = Date.now) {}

  request(input: { serverName: string; toolName: string; args: unknown }): Promise<boolean> {
    return this.questions.ask({
      id: `mcp-confirm-${this.now()}-${this.questions.waiting}`,
      serverName: input.serverName,
      toolName: input.toolName,
      argsPreview: (JSON.stringify(input.args) ?? 'null').slice(0, PREVIEW_MAX),
    });
  }

  answer(allow: boolean): void {
    this.questions.answer(allow);
  }

  current(): McpConfirmRequest | null {
    return this.questions.current();
  }

  subscribe(listener: (shown: McpConfirmRequest | null) => void): () => void {
    return this.questions.subscribe(listener);
  }
}

export const mcpConfirmations = new McpConfirmationQueue();

/** A tool needs the user's yes unless the conversation already allows what it may do. */
export function needsToolConfirmation(
  annotations: { readOnlyHint: boolean; destructiveHint: boolean },
  grants: { conversationEnabled: boolean; writeAuthorized: boolean },
): boolean {
  const mayWrite = annotations.destructiveHint || !annotations.readOnlyHint;
  return mayWrite ? !grants.writeAuthorized : !grants.conversationEnabled;
}
