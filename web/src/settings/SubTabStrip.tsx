// A strip of equal-width sub-tab buttons inside a settings section.
import { mergeClassNames } from '@/kit/mergeClassNames';
import { useLocale } from '@/locales/LocaleContext';

export function SubTabStrip<T extends string>({
  tabs,
  selected,
  onSelect,
  ariaLabelKey,
  testId,
}: {
  tabs: readonly { id: T; labelKey: string }[];
  selected: T;
  onSelect: (id: T) => void;
  ariaLabelKey: string;
  testId: string;
}) {
  const { t } = useLocale();
  return (
    <div
      role="tablist"
      aria-label={t(ariaLabelKey)}
      data-testid={testId}
      className="flex gap-1 rounded-md bg-muted p-1"
    >
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === selected}
          data-tab={tab.id}
          onClick={() => onSelect(tab.id)}
          className={mergeClassNames(
            'flex-1 rounded px-2 py-1 text-xs font-medium transition-colors',
            tab.id === selected
              ? 'bg-background text-foreground shadow-sm'
              : 'text-muted-foreground hover:text-foreground',
          )}
        >
          {t(tab.labelKey)}
        </button>
      ))}
    </div>
  );
}
