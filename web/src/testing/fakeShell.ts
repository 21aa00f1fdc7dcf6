// A stand-in for the desktop shell's bridge object in page tests. It answers commands from a
// table of handlers and records every call.
import type { HostChannel, QuorvelShellBridge } from '@/shell/platform';

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeShell extends QuorvelShellBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Map<string, FakeHandler>;
  channels: Map<number, (message: unknown) => void>;
}

/** A configured chat data root with no chats, so the application's screens open. */
export const EMPTY_CHAT_ROOT_HANDLERS: Record<string, FakeHandler> = {
  desktop_get_chat_root: () => '/home/user/Quorvel',
  desktop_list_chat_summaries: () => [],
  desktop_list_chat_summary_page: () => ({ summaries: [], offset: 0, next: null }),
};

export function installFakeShell(handlers: Record<string, FakeHandler> = {}): FakeShell {
  let nextId = 1;
  const shell: FakeShell = {
    calls: [],
    handlers: new Map(Object.entries({ ...EMPTY_CHAT_ROOT_HANDLERS, ...handlers })),
    channels: new Map(),
    invoke(cmd, args = {}) {
      shell.calls.push({ cmd, args });
      const handler = shell.handlers.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    createChannel(onMessage) {
      const id = nextId++;
      shell.channels.set(id, onMessage);
      const channel: HostChannel = {
        id,
        toJSON: () => `__CHANNEL__:${id}`,
        close: () => shell.channels.delete(id),
      };
      return channel;
    },
  };
  window.__QUORVEL_SHELL__ = shell;
  window.__QUORVEL_DESKTOP__ = true;
  return shell;
}

/** A command handler that rejects with a plain text, as the host does. */
export function rejectWith(text: string): FakeHandler {
  return () => {
    throw text;
  };
}
