// The chat list and the open chat, as the first screen needs them: which chat is open (kept in
// step with the sidebar's choice), the list reloaded from the store, and a new draft. Opening a
// stored chat comes with the later operations (ops/openChat.ts).
import { logFailure } from '@/diagnostics/failureLog';
import type { ChatPorts } from '../ops/chatPorts';

/** Opens `id` (none for null), in step with the page's chat storage when there is one. */
export function setActive(ports: ChatPorts, id: string | null): void {
  ports.state.getState().putActiveId(id);
  const shared = ports.storage();
  if (!shared || !id) return;
  const draft = ports.drafts.has(id);
  if (!draft && shared.activeChatId !== id) shared.selectChat(id);
  if (draft && shared.activeChatId !== null) shared.selectChat(null);
}

/** Closes the open chat and empties its transcript. */
export function closeChat(ports: ChatPorts): void {
  setActive(ports, null);
  ports.transcript.set([]);
}

/** The list again from the store; an open chat that is gone from it closes. */
export async function reloadSummaries(ports: ChatPorts): Promise<void> {
  const shared = ports.storage();
  if (shared) {
    await shared.refreshSessions();
    return;
  }
  const current = ports.store();
  if (!current) return;
  const list = await current.listSummaries();
  ports.state.getState().putSummaries(list);
  const active = ports.state.getState().activeId;
  if (
    active &&
    !ports.drafts.has(active) &&
    !ports.creating.has(active) &&
    !list.some((s) => s.id === active)
  )
    closeChat(ports);
}

/** Drops expired chats, then reloads the list; a failure is only logged. */
export function refreshSessions(ports: ChatPorts): void {
  const shared = ports.storage();
  if (shared) {
    void shared
      .refreshSessions()
      .catch((error: unknown) => logFailure('chat list reload failed', error));
    return;
  }
  const current = ports.store();
  if (!current) return;
  void current
    .pruneExpired()
    .catch(() => undefined)
    .then(() => reloadSummaries(ports))
    .catch((error: unknown) => logFailure('chat list reload failed', error));
}

/** Opens a new draft with the default search switches. */
export function openDraft(ports: ChatPorts): string {
  const id = crypto.randomUUID();
  ports.drafts.set(id, { searchExperience: 'expert', searchEnabled: true });
  setActive(ports, id);
  ports.transcript.set([]);
  return id;
}
