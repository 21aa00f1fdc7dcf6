// Deleting and renaming chats, and moving the chat folder: each says what failed where the user
// looks and reloads the list when something changed.
import { TITLE_MAX } from '../turn/chatTitleLimit';
import { pickAndSetDesktopChatRoot } from '../desktopChatRoot';
import type { ChatPorts } from './chatPorts';

export function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Closes the open chat when it is one of `ids`. */
function deselectIf(ports: ChatPorts, ids: Set<string>): void {
  const active = ports.state.getState().activeId;
  if (active && ids.has(active)) {
    ports.setActive(null);
    ports.transcript.set([]);
  }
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
  await ports
    .reloadSummaries()
    .catch((error: unknown) => console.warn('chat list reload failed', error));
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
      console.warn('deleting a chat failed', id, error);
    }
  }
  if (removed.size > 0) {
    await ports.reloadSummaries().catch(() => undefined);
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
  await ports.reloadSummaries().catch(() => undefined);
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
  if (wasReady) {
    ports.setActive(null);
    ports.transcript.set([]);
  }
  ports.refreshSessions();
  return true;
}
