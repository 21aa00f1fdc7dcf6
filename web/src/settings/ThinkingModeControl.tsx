// Whether the main model may think before it answers: auto, on or off.
import { useEffect, useId, useState } from 'react';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { useLocale } from '@/locales/LocaleContext';
import { readThinkingMode, writeThinkingMode, type ThinkingMode } from './replySettings';
import { SettingsHint } from './settingsBlocks';

const MODES: readonly { mode: ThinkingMode; label: string; hint: string }[] = [
  {
    mode: 'auto',
    label: 'settings.mainModelThinkingAuto',
    hint: 'settings.mainModelThinkingAutoHint',
  },
  { mode: 'on', label: 'settings.mainModelThinkingOn', hint: 'settings.mainModelThinkingOnHint' },
  {
    mode: 'off',
    label: 'settings.mainModelThinkingOff',
    hint: 'settings.mainModelThinkingOffHint',
  },
];

export function ThinkingModeControl({
  sheetOpen,
  nested,
}: {
  sheetOpen: boolean;
  nested?: boolean;
}) {
  const { t } = useLocale();
  const name = useId();
  const [mode, setMode] = useState<ThinkingMode>(() => readThinkingMode());

  useEffect(() => {
    if (sheetOpen) setMode(readThinkingMode());
  }, [sheetOpen]);

  const choose = (next: ThinkingMode) => {
    writeThinkingMode(next);
    setMode(next);
  };

  return (
    <fieldset
      className={mergeClassNames('flex flex-col gap-2', !nested && 'rounded-md border p-3')}
      data-testid="thinking-mode"
    >
      <legend className="font-medium">{t('settings.mainModelThinkingHeading')}</legend>
      <SettingsHint>{t('settings.mainModelThinkingDesc')}</SettingsHint>
      {MODES.map((entry) => (
        <label key={entry.mode} className="flex items-start gap-2">
          <input
            type="radio"
            name={name}
            value={entry.mode}
            checked={mode === entry.mode}
            onChange={() => choose(entry.mode)}
            className="mt-1"
          />
          <span className="flex flex-col">
            <span>{t(entry.label)}</span>
            <span className="text-xs text-muted-foreground">{t(entry.hint)}</span>
          </span>
        </label>
      ))}
      <SettingsHint>{t('settings.mainModelThinkingTaskNote')}</SettingsHint>
    </fieldset>
  );
}
