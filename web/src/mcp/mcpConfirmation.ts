// Asking the user before an MCP tool runs: one first-in-first-out queue for the whole page,
// one request shown at a time, no time limit.

export interface McpConfirmRequest {
  id: string;
  serverName: string;
  toolName: string;
  argsPreview: string;
}

const PREVIEW_MAX = 500;

interface Pending {
  request: McpConfirmRequest;
  answer: (allow: boolean) => void;
}

type Listener = (shown: McpConfirmRequest | null) => void;

export class McpConfirmationQueue {
  private readonly queue: Pending[] = [];
  private shown: Pending | null = null;
  private readonly listeners = new Set<Listener>();

  constructor(private readonly now: () => number = Date.now) {}

  request(input: { serverName: string; toolName: string; args: unknown }): Promise<boolean> {
    const request: McpConfirmRequest = {
      id: `mcp-confirm-${this.now()}-${this.queue.length}`,
      serverName: input.serverName,
      toolName: input.toolName,
      argsPreview: (JSON.stringify(input.args) ?? 'null').slice(0, PREVIEW_MAX),
    };
    return new Promise<boolean>((resolve) => {
      this.queue.push({ request, answer: resolve });
      if (!this.shown) this.showNext();
    });
  }

  answer(allow: boolean): void {
    const shown = this.shown;
    if (!shown) return;
    this.shown = null;
    shown.answer(allow);
    this.showNext();
  }

  current(): McpConfirmRequest | null {
    return this.shown?.request ?? null;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private showNext(): void {
    this.shown = this.queue.shift() ?? null;
    for (const listener of this.listeners) listener(this.current());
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
