// New chats, deleting and renaming chats, the open chat's search switches, and moving the chat
// folder: each says what failed where the user looks and reloads the list when something changed.
import { logFailure } from '@/diagnostics/failureLog';
import { researchSearchAllowed } from '@/gateway/serverConfig';
import { normalizeCategoryPath } from '@/store/categoryPath';
import type { SearchExperience } from '@/store/chatStore';
import { TITLE_MAX } from '../turn/chatTitleLimit';
import { pickAndSetDesktopChatRoot } from '../desktopChatRoot';
import {
  closeChat,
  openDraft,
  refreshSessions,
  reloadSummaries,
  setActive,
} from '../state/chatSelection';
import type { ChatPorts } from './chatPorts';

export function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Closes the open chat when it is one of `ids`. */
function deselectIf(ports: ChatPorts, ids: Set<string>): void {
  const active = ports.state.getState().activeId;
  if (active && ids.has(active)) closeChat(ports);
}

export async function removeChat(ports: ChatPorts, id: string): Promise<boolean> {
  if (ports.drafts.has(id)) {
    ports.drafts.delete(id);
    deselectIf(ports, new Set([id]));
    return true;
  }
  const current = ports.store();
  if (!current) return false;
  try {
    await current.deleteChat(id);
  } catch (error) {
    ports.alert(ports.t('alert.couldNotDeleteChatTitle'), describe(error));
    return false;
  }
  await reloadSummaries(ports).catch((error: unknown) =>
    logFailure('chat list reload failed', error),
  );
  deselectIf(ports, new Set([id]));
  return true;
}

export async function removeChats(
  ports: ChatPorts,
  ids: string[],
): Promise<{ deleted: number; failed: number }> {
  const { t } = ports;
  const unique = [...new Set(ids.map((id) => id.trim()).filter((id) => id !== ''))];
  const removed = new Set<string>();
  let failed = 0;
  let lastError = '';
  for (const id of unique) {
    if (ports.drafts.has(id)) {
      ports.drafts.delete(id);
      removed.add(id);
      continue;
    }
    try {
      await ports.store()?.deleteChat(id);
      removed.add(id);
    } catch (error) {
      failed += 1;
      lastError = describe(error);
      logFailure('deleting a chat failed', error);
    }
  }
  if (removed.size > 0) {
    await reloadSummaries(ports).catch((error: unknown) =>
      logFailure('chat list reload failed', error),
    );
    deselectIf(ports, removed);
  }
  if (failed > 0) {
    if (removed.size === 0) ports.alert(t('alert.couldNotDeleteChatTitle'), lastError);
    else
      ports.alert(
        t('alert.couldNotDeleteChatTitle'),
        t('folder.deletePartialFailure', { failed, total: unique.length }),
      );
  }
  return { deleted: removed.size, failed };
}

export async function renameChat(ports: ChatPorts, id: string, title: string): Promise<boolean> {
  const { t } = ports;
  const trimmed = title.trim();
  if (trimmed === '') {
    ports.alert(t('alert.invalidTitleTitle'), t('alert.invalidTitleBody'));
    return false;
  }
  if ([...trimmed].length > TITLE_MAX) {
    ports.alert(t('alert.titleTooLongTitle'), t('alert.titleTooLongBody', { max: TITLE_MAX }));
    return false;
  }
  try {
    await ports.store()?.touchChatMeta(id, trimmed);
  } catch (error) {
    ports.alert(t('alert.couldNotRenameTitle'), describe(error));
    return false;
  }
  await reloadSummaries(ports).catch((error: unknown) =>
    logFailure('chat list reload failed', error),
  );
  return true;
}

/** Asks for another chat folder (moving the chats there when the user agrees) and opens it. */
export async function chooseDesktopChatFolder(ports: ChatPorts): Promise<boolean> {
  const { gate, dataPath } = ports.desktopRoot();
  const wasReady = gate === 'ready' ? dataPath : null;
  const confirmMigrate = (to: string) =>
    Promise.resolve(window.confirm(ports.t('settings.foldersMigrateConfirm', { path: to })));
  const chosen = await pickAndSetDesktopChatRoot(wasReady, confirmMigrate);
  if (!chosen) return false;
  ports.adoptDesktopRoot(chosen);
  if (wasReady) closeChat(ports);
  refreshSessions(ports);
  return true;
}

/** A new draft, keeping the open chat's search switches; an empty draft open stays. */
export function createChat(ports: ChatPorts): void {
  const { state, drafts, transcript } = ports;
  const active = state.getState().activeId;
  if (active && drafts.has(active) && transcript.get().length === 0) {
    ports.focusComposer();
    return;
  }
  if (active && drafts.has(active)) drafts.delete(active);
  const id = crypto.randomUUID();
  const { threadSearchExperience, threadSearchEnabled } = state.getState();
  drafts.set(id, { searchExperience: threadSearchExperience, searchEnabled: threadSearchEnabled });
  setActive(ports, id);
  transcript.set([]);
  ports.focusComposer();
}

/** A new draft that will be stored in the folder `path`. */
export function startNewChatInFolder(ports: ChatPorts, path: string[]): void {
  const normalized = normalizeCategoryPath(path);
  if (normalized.length === 0) return;
  const { state, drafts } = ports;
  state.getState().putNewChatTargetCategoryPath(normalized);
  const active = state.getState().activeId;
  if (active && drafts.has(active)) drafts.delete(active);
  openDraft(ports);
  ports.focusComposer();
}

/** The folder new chats go to: `path`, or none when it already was. */
export function toggleNewChatTargetCategoryPath(ports: ChatPorts, path: string[]): void {
  const normalized = normalizeCategoryPath(path);
  const { newChatTargetCategoryPath: current, putNewChatTargetCategoryPath } =
    ports.state.getState();
  putNewChatTargetCategoryPath(
    current && current.join('\u0000') === normalized.join('\u0000') ? null : normalized,
  );
}

/** The open chat's search experience, kept with its draft or stored with the chat. */
export function setThreadSearchExperience(ports: ChatPorts, value: SearchExperience): void {
  const config = ports.config();
  if (value === 'research' && config && !researchSearchAllowed(config)) {
    ports.alert(ports.t('search.researchUnavailableTitle'));
    return;
  }
  ports.state.getState().putSearchSwitches({ threadSearchExperience: value });
  const id = ports.state.getState().activeId;
  if (!id) return;
  const draft = ports.drafts.get(id);
  if (draft) draft.searchExperience = value;
  else
    void ports
      .store()
      ?.setChatSearchExperience(id, value)
      .catch(() => undefined);
}

/** Whether the open chat searches, kept with its draft or stored with the chat. */
export function setThreadSearchEnabled(ports: ChatPorts, enabled: boolean): void {
  ports.state.getState().putSearchSwitches({ threadSearchEnabled: enabled });
  const id = ports.state.getState().activeId;
  if (!id) return;
  const draft = ports.drafts.get(id);
  if (draft) draft.searchEnabled = enabled;
  else
    void ports
      .store()
      ?.setChatSearchEnabled(id, enabled)
      .catch(() => undefined);
}
