// The chat list and the open chat, as the first screen needs them: which chat is open (kept in
// step with the sidebar's choice), the list reloaded from the store, a new draft, and opening a
// chat with its messages and search switches.
import { researchSearchAllowed } from '@/gateway/serverConfig';
import type { SearchExperience } from '@/store/chatStore';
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
      .catch((error: unknown) => console.warn('chat list reload failed', error));
    return;
  }
  const current = ports.store();
  if (!current) return;
  void current
    .pruneExpired()
    .catch(() => undefined)
    .then(() => reloadSummaries(ports))
    .catch((error: unknown) => console.warn('chat list reload failed', error));
}

/** Opens a new draft with the default search switches. */
export function openDraft(ports: ChatPorts): string {
  const id = crypto.randomUUID();
  ports.drafts.set(id, { searchExperience: 'expert', searchEnabled: true });
  setActive(ports, id);
  ports.transcript.set([]);
  return id;
}

/** The search switches of `id`: a draft's own, else the stored ones the gateway still allows. */
async function loadSearchSettings(ports: ChatPorts, id: string): Promise<void> {
  const { putSearchSwitches } = ports.state.getState();
  const draft = ports.drafts.get(id);
  if (draft) {
    putSearchSwitches({
      threadSearchExperience: draft.searchExperience,
      threadSearchEnabled: draft.searchEnabled,
    });
    return;
  }
  const current = ports.store();
  if (!current) return;
  const [stored, enabled] = await Promise.all([
    current.getChatSearchExperience(id).catch(() => null),
    current.getChatSearchEnabled(id).catch(() => true),
  ]);
  if (ports.state.getState().activeId !== id) return;
  let value: SearchExperience = stored === 'research' ? 'research' : 'expert';
  const config = ports.config();
  if (value === 'research' && config && !researchSearchAllowed(config)) {
    ports.alert(ports.t('search.researchDowngradedTitle'));
    await current.setChatSearchExperience(id, 'expert').catch(() => undefined);
    value = 'expert';
  }
  putSearchSwitches({ threadSearchExperience: value, threadSearchEnabled: enabled });
}

/** Opens `id`: a draft empty, a chat with a turn running from the runner, else from the store. */
export function selectChat(ports: ChatPorts, id: string): void {
  const { state, drafts, transcript } = ports;
  const previous = state.getState().activeId;
  if (previous && previous !== id && drafts.has(previous)) drafts.delete(previous);
  setActive(ports, id);
  state.getState().putNewChatTargetCategoryPath(null);
  ports.dropPendingUpdates();
  const seq = ++ports.loadSeq.current;
  void loadSearchSettings(ports, id);
  if (drafts.has(id)) {
    transcript.set([]);
    ports.focusComposer();
    return;
  }
  const kept = ports.sendPath()?.runner.keptMessages(id);
  if (kept) {
    transcript.set(kept);
    ports.focusComposer();
    return;
  }
  const current = ports.store();
  if (!current) return;
  void (async () => {
    try {
      if (ports.sendPath()?.runner.streaming.chatId !== id) {
        const { repairInterruptedReplies } = await import('../turn/replyRepair');
        await repairInterruptedReplies(current, id, ports.locale());
      }
      const loaded = await current.getMessages(id);
      if (ports.loadSeq.current !== seq || state.getState().activeId !== id) return;
      transcript.set(ports.sendPath()?.runner.keptMessages(id) ?? loaded);
    } catch (error) {
      console.warn('loading the chat failed', error);
    }
    ports.focusComposer();
  })();
}

/** Follows the sidebar's choice of chat; a draft or a chat being stored stays open. */
export function followSharedSelection(ports: ChatPorts, sharedActive: string | null): void {
  const mine = ports.state.getState().activeId;
  if (sharedActive === mine) return;
  if (sharedActive !== null) {
    selectChat(ports, sharedActive);
    return;
  }
  if (mine && !ports.drafts.has(mine) && !ports.creating.has(mine)) {
    ports.state.getState().putActiveId(null);
    ports.transcript.set([]);
  }
}
