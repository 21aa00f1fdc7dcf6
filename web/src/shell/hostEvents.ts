// Host events a page part follows while it is mounted (files dropped on the window, …).
import { createChannel, invoke } from './hostBridge';

/** Delivers each payload of the host event until the returned function is called. */
export function listenToHostEvent<T>(event: string, onPayload: (payload: T) => void): () => void {
  const channel = createChannel<{ payload: T }>((message) => onPayload(message.payload));
  let closed = false;
  const listening = invoke<number>('plugin:event|listen', { event, handler: channel.id });
  listening.catch((error: unknown) => console.warn(`listening to ${event} failed`, error));
  return () => {
    if (closed) return;
    closed = true;
    channel.close();
    void listening
      .then((eventId) => invoke('plugin:event|unlisten', { event, eventId }))
      .catch(() => undefined);
  };
}
