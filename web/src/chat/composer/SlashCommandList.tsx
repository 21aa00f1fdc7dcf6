// The list of slash commands above the message box while a command is being typed. Pressing an
// entry takes it without moving the focus away from the message box.
import { useEffect, useRef } from 'react';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { useLocale } from '@/locales/LocaleContext';
import { SLASH_GROUP_KEY, type SlashEntry } from './slashCommands';

export function SlashCommandList({
  entries,
  highlight,
  onHighlight,
  onTake,
}: {
  entries: readonly SlashEntry[];
  highlight: number;
  onHighlight: (index: number) => void;
  onTake: (index: number) => void;
}) {
  const { t } = useLocale();
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => {
    list.current
      ?.querySelector(`[data-index="${highlight}"]`)
      ?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  return (
    <div className="absolute bottom-full left-0 right-0 z-20 mb-1 overflow-hidden rounded-md border bg-popover text-popover-foreground shadow-md">
      <div className="px-3 pt-2 text-xs font-medium text-muted-foreground">
        {t(SLASH_GROUP_KEY)}
      </div>
      <ul
        ref={list}
        id="composer-slash-list"
        role="listbox"
        aria-label={t('slash.paletteAria')}
        data-testid="slash-list"
        className="max-h-[min(14rem,40vh)] overflow-y-auto p-1"
      >
        {entries.map((entry, index) => (
          <li
            key={entry.text}
            id={`composer-slash-${index}`}
            role="option"
            aria-selected={index === highlight}
            data-index={index}
            data-testid="slash-entry"
            className={mergeClassNames(
              'flex cursor-pointer items-baseline gap-3 rounded px-2 py-1.5 text-sm',
              index === highlight && 'bg-accent text-accent-foreground',
            )}
            onMouseEnter={() => onHighlight(index)}
            onMouseDown={(event) => {
              event.preventDefault();
              onTake(index);
            }}
          >
            {/* The command as it is typed. */}
            <kbd className="font-mono">
              {entry.text.trimEnd()}
              {/* The entry that waits for a question shows where the question goes. */}
              {entry.text.endsWith(' ') && (
                <span className="text-muted-foreground" aria-hidden="true">
                  {' …'}
                </span>
              )}
            </kbd>
            <span className="text-xs text-muted-foreground">{t(entry.descriptionKey)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
