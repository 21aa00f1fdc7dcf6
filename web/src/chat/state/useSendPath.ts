// The send path and the later operations as the chat provider reaches them. Their code is a
// script of its own (with the model lists' code, which a turn reads) that loads once the first
// screen is drawn and the page is idle; until it is there nothing is sending, streaming or queued,
// and a send or an operation waits for it. When it could not load, the user is told and the next
// send or operation asks for it again.
import { useCallback, useEffect, useRef } from 'react';
import { whenPageIdle } from '@/kit/pageIdle';
import type { TranslationKeyLike } from '@/locales/i18n';
import type { DeferredChatModels } from '../models/deferredChatModels';
import { chatOperationsCode, type ChatOperationsCode } from '../ops/chatOperationsOnFirstUse';
import type { ChatPorts, SendPath } from '../ops/chatPorts';
import type { SendOptions } from '../turn/chatTurnRunner';
import { confidentialEngineSource } from '../turn/confidentialEngine';
import { sendPathCode } from '../turn/sendPathOnFirstUse';

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Runs an operation of the later script with the chat's ports; `fallback` when it could not load. */
export type Operate = <R>(
  fallback: R,
  run: (code: ChatOperationsCode, on: ChatPorts) => R | Promise<R>,
) => Promise<R>;

export interface SendPathAccess {
  /** The send path when its code is there (made at the first ask), else null. */
  sendPath: () => SendPath | null;
  readySendPath: () => Promise<SendPath | null>;
  operate: Operate;
  sendUserMessage: (text: string, options?: SendOptions) => Promise<boolean>;
}

export function useSendPath(
  ports: () => ChatPorts,
  chatModels: DeferredChatModels,
  say: (titleKey: TranslationKeyLike, body: string) => void,
): SendPathAccess {
  const made = useRef<SendPath | null>(null);
  const sendPath = useCallback((): SendPath | null => {
    if (!made.current) {
      const code = sendPathCode.loaded();
      const operations = chatOperationsCode.loaded();
      if (code && operations && chatModels.loaded)
        made.current = operations.buildSendPath(ports(), code);
    }
    return made.current;
  }, [ports, chatModels]);

  // A turn reads the model lists: their code is there before the send path is.
  const loadSendPath = useCallback(async (): Promise<SendPath> => {
    const [code, operations] = await Promise.all([
      sendPathCode.load(),
      chatOperationsCode.load(),
      chatModels.load(),
    ]);
    made.current ??= operations.buildSendPath(ports(), code);
    return made.current;
  }, [ports, chatModels]);

  const readySendPath = useCallback(async (): Promise<SendPath | null> => {
    try {
      return await loadSendPath();
    } catch (error) {
      console.warn('loading the send path failed', error);
      say('alert.sendFailedTitle', describe(error));
      return null;
    }
  }, [say, loadSendPath]);

  // An operation runs at once when the script (and the model lists' code, which operations
  // read) is there, else once it has loaded.
  const operate = useCallback<Operate>(
    (fallback, run) => {
      const loaded = chatOperationsCode.loaded();
      if (loaded && chatModels.loaded) return Promise.resolve(run(loaded, ports()));
      return Promise.all([chatOperationsCode.load(), chatModels.load()]).then(
        ([code]) => run(code, ports()),
        (error: unknown) => {
          console.warn('loading the chat operations failed', error);
          say('common.partUnavailable', describe(error));
          return fallback;
        },
      );
    },
    [say, ports, chatModels],
  );

  useEffect(() => {
    if (sendPath()) return;
    // Loaded once the first screen is drawn and the page is quiet, so its evaluation does not
    // hold the first frames; a send made sooner asks for it at once and waits for it.
    return whenPageIdle(() => {
      loadSendPath().catch((error: unknown) => console.warn('loading the send path failed', error));
    });
  }, [sendPath, loadSendPath]);

  // Sends reach the turn runner in the order they were made, also when they wait for the send
  // path's script or for the engine list.
  const sendsHandedOver = useRef<Promise<void>>(Promise.resolve());
  const sendUserMessage = useCallback(
    async (text: string, options?: SendOptions) => {
      const pathReady = readySendPath();
      const previous = sendsHandedOver.current;
      let handOver!: () => void;
      sendsHandedOver.current = new Promise<void>((resolve) => (handOver = resolve));
      let sent: Promise<boolean> = Promise.resolve(false);
      try {
        await previous;
        const { engines } = ports();
        if (engines.current.length === 0) {
          try {
            engines.current = await confidentialEngineSource().listEngines();
            chatModels.setEngines(engines.current);
          } catch (error) {
            console.warn('engine list failed', error);
          }
        }
        const path = await pathReady;
        if (path) sent = path.runner.sendUserMessage(text, options);
      } finally {
        handOver();
      }
      return sent;
    },
    [readySendPath, ports, chatModels],
  );

  return { sendPath, readySendPath, operate, sendUserMessage };
}
