// The effective search settings of this platform, kept current while the settings change.
import { useCallback, useEffect, useState } from 'react';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import {
  effective_search_settings,
  subscribe_search_settings,
  type SearchSettings,
} from './searchSettings';

export function useSearchSettings(localInference: boolean): SearchSettings {
  const read = useCallback(
    () =>
      effective_search_settings({
        isDesktop: isDesktopShell(),
        isNativeMobile: isNativeMobile(),
        localInference,
      }),
    [localInference],
  );
  const [settings, setSettings] = useState(read);
  useEffect(() => {
    setSettings(read());
    return subscribe_search_settings(() => setSettings(read()));
  }, [read]);
  return settings;
}
