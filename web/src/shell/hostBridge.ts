// The page's only road to the host: named commands with one object of camelCase arguments,
// and event channels for commands that stream. Callers check isDesktopShell() first.
import type { HostChannel } from './platform';

export type InvokeArgs = Record<string, unknown>;

function bridge() {
  const shell = typeof window === 'undefined' ? undefined : window.__QUORVEL_SHELL__;
  if (!shell) throw new Error('desktop shell bridge is not available');
  return shell;
}

/**
 * Invokes a host command. Resolves with the decoded JSON result; rejects with the command's
 * error exactly as the shell delivers it (a plain text for application commands).
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return (await bridge().invoke(cmd, args)) as T;
}

/** Creates an event channel to pass as one argument of a streaming command. */
export function createChannel<T = unknown>(onMessage: (message: T) => void): HostChannel {
  return bridge().createChannel((message) => onMessage(message as T));
}

/** The text of a rejection: an error's message, or the string form of anything else. */
export function describeInvokeError(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function abortError(): Error {
  if (typeof DOMException === 'function') return new DOMException('Aborted', 'AbortError');
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

/**
 * Waits for a host call but stops waiting when the signal aborts. The host-side work is not
 * cancelled; commands that can be cancelled have their own cancel command.
 */
export function invokeWithAbort<T = unknown>(
  cmd: string,
  args: InvokeArgs,
  signal?: AbortSignal,
): Promise<T> {
  if (!signal) return invoke<T>(cmd, args);
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener('abort', onAbort, { once: true });
    invoke<T>(cmd, args).then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}
