// Saving a file the page made (a log, an export). The page offers it as a download; on the
// desktop the shell asks where to save it with the desktop's save dialog, writes it and
// reports the outcome, which this module hands back. In a browser the browser's own
// download takes over and only its start is known.
import { createChannel, invoke } from './hostBridge';
import { isDesktopShell } from './platform';

export type SaveOutcome =
  | { outcome: 'saved'; path: string }
  | { outcome: 'cancelled' }
  | { outcome: 'failed'; error: string }
  | { outcome: 'started' };

/** What the shell reports once a download of the page ended ("download-outcome" event). */
interface DownloadOutcomeEvent {
  url: string;
  outcome: 'saved' | 'cancelled' | 'failed';
  path?: string;
  error?: string;
}

export const DOWNLOAD_OUTCOME_EVENT = 'download-outcome';

function clickDownloadLink(url: string, fileName: string): void {
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = fileName;
  anchor.rel = 'noopener';
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
}

function toSaveOutcome(event: DownloadOutcomeEvent): SaveOutcome {
  if (event.outcome === 'saved') return { outcome: 'saved', path: event.path ?? '' };
  if (event.outcome === 'cancelled') return { outcome: 'cancelled' };
  return { outcome: 'failed', error: event.error ?? '' };
}

/** Offers `content` as the file `fileName`; resolves with the outcome (desktop) or its start. */
export async function saveFile(
  content: BlobPart,
  fileName: string,
  type: string,
): Promise<SaveOutcome> {
  const url = URL.createObjectURL(new Blob([content], { type }));
  if (!isDesktopShell()) {
    try {
      clickDownloadLink(url, fileName);
    } finally {
      URL.revokeObjectURL(url);
    }
    return { outcome: 'started' };
  }
  // The shell fetches the blob after the click, so the address lives until the outcome.
  let resolveOutcome: (outcome: SaveOutcome) => void = () => undefined;
  const outcome = new Promise<SaveOutcome>((resolve) => {
    resolveOutcome = resolve;
  });
  const channel = createChannel<{ payload: DownloadOutcomeEvent }>(({ payload }) => {
    if (payload.url === url) resolveOutcome(toSaveOutcome(payload));
  });
  let listenerId: number | undefined;
  try {
    listenerId = await invoke<number>('plugin:event|listen', {
      event: DOWNLOAD_OUTCOME_EVENT,
      handler: channel.id,
    });
    clickDownloadLink(url, fileName);
    return await outcome;
  } catch (error) {
    return { outcome: 'failed', error: error instanceof Error ? error.message : String(error) };
  } finally {
    URL.revokeObjectURL(url);
    channel.close();
    if (listenerId !== undefined) {
      invoke('plugin:event|unlisten', { event: DOWNLOAD_OUTCOME_EVENT, eventId: listenerId }).catch(
        () => undefined,
      );
    }
  }
}
