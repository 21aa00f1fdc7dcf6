// Download progress of an in-app install as the banner shows it: a running total of the pieces
// the updater reports (each progress event carries the size of the latest piece only).
import { useCallback, useState } from 'react';
import type { InstallProgress } from './updaterBridge';

export interface DownloadProgressState {
  downloaded: number;
  total: number | null;
}

export function accumulateProgress(
  state: DownloadProgressState,
  event: InstallProgress,
): DownloadProgressState {
  if (event.phase === 'started') return { downloaded: 0, total: event.total ?? null };
  if (event.phase === 'progress')
    return { ...state, downloaded: state.downloaded + event.downloaded };
  return state.total !== null ? { ...state, downloaded: state.total } : state;
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function useDownloadProgress() {
  const [progress, setProgress] = useState<DownloadProgressState | null>(null);
  const onProgress = useCallback((event: InstallProgress) => {
    setProgress((state) => accumulateProgress(state ?? { downloaded: 0, total: null }, event));
  }, []);
  const reset = useCallback(() => setProgress(null), []);
  return { progress, onProgress, reset };
}
