// The developer switch of the diagnostics sheet: send-debug console entries and debug beacons
// to 127.0.0.1:7513, off by default.
import { useState } from 'react';
import { useLocale } from '@/locales/LocaleContext';
import { developerTraceEnabled, setDeveloperTraceEnabled } from './developerTrace';

export function DeveloperTraceSwitch() {
  const { t } = useLocale();
  const [on, setOn] = useState(developerTraceEnabled);
  return (
    <label className="flex items-start gap-2 text-xs text-muted-foreground">
      <input
        type="checkbox"
        className="mt-0.5"
        data-testid="diagnostics-developer-trace"
        checked={on}
        onChange={(event) => {
          setDeveloperTraceEnabled(event.target.checked);
          setOn(developerTraceEnabled());
        }}
      />
      <span>{t('diagnostics.developerTrace')}</span>
    </label>
  );
}
