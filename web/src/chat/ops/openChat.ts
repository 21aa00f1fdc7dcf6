// Opening a chat: a draft empty, a chat with a turn running from the runner, else its messages
// from the store (an interrupted reply repaired first), with its search switches; and following
// the sidebar's choice of chat.
import { researchSearchAllowed } from '@/gateway/serverConfig';
import type { ChatMessage, SearchExperience } from '@/store/chatStore';
import { setActive } from '../state/chatSelection';
import type { ChatPorts } from './chatPorts';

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
      // A reply that a closed turn left empty is repaired as the chat is read (not while its
      // turn is still streaming here): one read of the chat, however long it is.
      let loaded: ChatMessage[];
      if (ports.sendPath()?.runner.streaming.chatId !== id) {
        const { readRepairingInterruptedReplies } = await import('../turn/replyRepair');
        ({ messages: loaded } = await readRepairingInterruptedReplies(current, id, ports.locale()));
      } else {
        loaded = await current.getMessages(id);
      }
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
