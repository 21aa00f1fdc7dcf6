// A searchable country picker: a combobox field with a pop-up list of at most 14 rows. The
// countries are named in the page's language (the system's outside a locale, as in a kit test).
import { ChevronDown } from 'lucide-react';
import { useContext, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { LocaleContext } from '@/locales/LocaleContext';
import { Input } from '../Input';
import { mergeClassNames } from '../mergeClassNames';
import { ScrollArea } from '../ScrollArea';
import { useKitText } from '../useKitText';
import { countryEntries, countryLabel, pickerRows } from './countryNames';

export interface CountryPickerProps {
  value: string;
  onChange: (code: string) => void;
  preferredCode?: string;
  className?: string;
  /** The field's accessible name (the caller's translated label). */
  label?: string;
}

export function CountryPicker({
  value,
  onChange,
  preferredCode,
  className,
  label,
}: CountryPickerProps) {
  const language = useContext(LocaleContext)?.locale;
  const entries = useMemo(() => countryEntries(language), [language]);
  const text = useKitText();
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [highlight, setHighlight] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();
  const rows = useMemo(
    () => pickerRows(entries, search, preferredCode ?? value),
    [entries, search, preferredCode, value],
  );

  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    return () => document.removeEventListener('mousedown', onPointerDown);
  }, [open]);

  const openList = () => {
    setOpen(true);
    setHighlight(0);
  };
  const choose = (code: string) => {
    onChange(code);
    setSearch('');
    setOpen(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (!open) openList();
      else setHighlight((h) => Math.min(h + 1, rows.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const row = rows[highlight];
      if (open && row) choose(row.code);
    } else if (event.key === 'Escape') {
      setOpen(false);
    }
  };

  return (
    <div ref={root} className={mergeClassNames('relative', className)}>
      <Input
        role="combobox"
        aria-label={label}
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        placeholder={text('common.searchCountry', 'Search country…')}
        value={open ? search : countryLabel(entries, value, language)}
        onFocus={openList}
        onChange={(event) => {
          setSearch(event.target.value);
          setOpen(true);
          setHighlight(0);
        }}
        onKeyDown={onKeyDown}
        className="cursor-pointer pr-8"
      />
      {/* A picker, not a text field: the list opens from the field. */}
      <ChevronDown
        aria-hidden="true"
        className={mergeClassNames(
          'pointer-events-none absolute right-2.5 top-2.5 h-4 w-4 text-muted-foreground transition-transform',
          open && 'rotate-180',
        )}
      />
      {open ? (
        <div className="absolute left-0 right-0 top-full z-50 mt-1 rounded-md border bg-popover text-popover-foreground shadow-md">
          <ScrollArea className="max-h-56">
            <ul role="listbox" id={listId} className="py-1">
              {rows.map((row, index) => (
                <li
                  key={row.code}
                  role="option"
                  aria-selected={row.code === value}
                  onMouseDown={(event) => event.preventDefault()}
                  onMouseEnter={() => setHighlight(index)}
                  onClick={() => choose(row.code)}
                  className={mergeClassNames(
                    'cursor-pointer px-3 py-1.5 text-sm hover:bg-accent',
                    index === highlight && 'bg-accent',
                    row.code === value && 'font-medium',
                  )}
                >
                  {`${row.name} (${row.code})`}
                </li>
              ))}
            </ul>
          </ScrollArea>
        </div>
      ) : null}
    </div>
  );
}
