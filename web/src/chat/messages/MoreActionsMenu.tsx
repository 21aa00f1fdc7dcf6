// The more-actions menu of a message: above its button when there is room, else below; kept
// inside the window; closed by a press outside or Escape, re-placed on resize and scroll. What it
// tells before its entries (a reply's verification) is read-only.
import { MoreHorizontal } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';

export interface MenuEntry {
  label: string;
  testId?: string;
  onSelect: () => void;
  disabled?: boolean;
}

const GAP_PX = 4;
const ROOM_PX = 12;
const EDGE_PX = 8;
const MIN_WIDTH_REM = 10.5;

export interface MenuPlacement {
  top: number;
  left: number;
  minWidth: number;
}

/** Where the menu goes for a button's box, the menu's size and the window's size. */
export function placeMenu(
  button: { top: number; bottom: number; left: number; right: number; width: number },
  menu: { width: number; height: number },
  view: { width: number; height: number },
  alignRight: boolean,
  remPx = 16,
): MenuPlacement {
  const minWidth = Math.max(button.width, MIN_WIDTH_REM * remPx);
  const width = Math.max(menu.width, minWidth);
  const above = button.top >= menu.height + ROOM_PX;
  let top = above ? button.top - GAP_PX - menu.height : button.bottom + GAP_PX;
  let left = alignRight ? button.right - width : button.left;
  left = Math.min(Math.max(left, EDGE_PX), Math.max(EDGE_PX, view.width - EDGE_PX - width));
  top = Math.min(Math.max(top, EDGE_PX), Math.max(EDGE_PX, view.height - EDGE_PX - menu.height));
  return { top, left, minWidth };
}

export function MoreActionsMenu({
  entries,
  alignRight = false,
  info,
}: {
  entries: MenuEntry[];
  alignRight?: boolean;
  /** What the menu tells before its entries (read-only). */
  info?: ReactNode;
}) {
  const { t } = useLocale();
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  const place = useCallback(() => {
    const anchor = button.current?.getBoundingClientRect();
    const box = menu.current?.getBoundingClientRect();
    if (!anchor || !box) return;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    setPlacement(
      placeMenu(
        anchor,
        { width: box.width, height: box.height },
        { width: window.innerWidth, height: window.innerHeight },
        alignRight,
        rem,
      ),
    );
  }, [alignRight]);

  useLayoutEffect(() => {
    if (open) place();
    else setPlacement(null);
  }, [open, place]);

  useEffect(() => {
    if (!open) return undefined;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (menu.current?.contains(target) || button.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onPress);
    document.addEventListener('keydown', onKey);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      document.removeEventListener('pointerdown', onPress);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place]);

  return (
    <>
      <Button
        ref={button}
        type="button"
        variant="ghost"
        size="sm"
        aria-label={t('chat.moreActions')}
        title={t('chat.moreActions')}
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="more-actions"
        onClick={() => setOpen((value) => !value)}
      >
        <MoreHorizontal className="h-3.5 w-3.5" />
      </Button>
      {open &&
        createPortal(
          <div
            ref={menu}
            role="menu"
            className="fixed z-50 flex flex-col rounded-md border bg-popover p-1 text-sm text-popover-foreground shadow-md"
            style={{
              top: placement?.top ?? 0,
              left: placement?.left ?? 0,
              minWidth: placement?.minWidth,
              visibility: placement ? 'visible' : 'hidden',
            }}
          >
            {info}
            {entries.map((entry) => (
              <button
                key={entry.label}
                type="button"
                role="menuitem"
                data-testid={entry.testId}
                disabled={entry.disabled}
                className="rounded px-2 py-1.5 text-left hover:bg-muted disabled:opacity-50"
                onClick={() => {
                  setOpen(false);
                  entry.onSelect();
                }}
              >
                {entry.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
