// Pointer gestures of the sidebar rows, from the presses the rows hand over: a press that moves
// far enough drags the row onto a folder, and a touch or pen press held still opens the row's
// menu.
import { useEffect, useRef, useState } from 'react';
import type { PressedRow, PressRelay, RowPress } from './sidebarInteractions';

export const LONG_PRESS_MS = 520;
export const LONG_PRESS_SLOP_PX = 12;
export const DRAG_START_PX = 8;

export type DragItem =
  | { kind: 'chat'; chatId: string; path: string[]; folderKey?: string }
  | { kind: 'folder'; path: string[] };

export interface DragState {
  item: DragItem;
  x: number;
  y: number;
  /** The data-folder-drop value under the pointer, or null. */
  overKey: string | null;
}

export interface SidebarGestureHandlers {
  /** What a press on the row drags, or null when the row is not dragged. */
  dragItemOf: (row: PressedRow) => DragItem | null;
  onLongPress: (row: PressedRow, x: number, y: number) => void;
  canDrop: (item: DragItem, key: string) => boolean;
  onDrop: (item: DragItem, key: string) => void;
}

export function dropKeyAt(x: number, y: number): string | null {
  if (typeof document.elementFromPoint !== 'function') return null;
  const element = document.elementFromPoint(x, y);
  const target = element?.closest('[data-folder-drop]');
  return target ? target.getAttribute('data-folder-drop') : null;
}

const farther = (dx: number, dy: number, px: number) => dx * dx + dy * dy > px * px;

/** Takes the relay's presses while mounted; gives the drag under way, if any. */
export function useSidebarGestures(
  relay: PressRelay,
  handlers: SidebarGestureHandlers,
): DragState | null {
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  dragRef.current = drag;
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    let pending: { item: DragItem; x: number; y: number; pointerId: number } | null = null;
    let hold: { timer: number; x: number; y: number; pointerId: number } | null = null;

    const cancelHold = () => {
      if (hold) window.clearTimeout(hold.timer);
      hold = null;
    };
    const end = () => {
      pending = null;
      setDrag(null);
    };

    const take = (press: RowPress) => {
      const item =
        press.button === 0 && press.isPrimary ? latest.current.dragItemOf(press.row) : null;
      if (item) pending = { item, x: press.x, y: press.y, pointerId: press.pointerId };
      if (press.pointerType !== 'touch' && press.pointerType !== 'pen') return;
      cancelHold();
      // A press handed over late has already been held for part of the time.
      const wait = Math.max(0, LONG_PRESS_MS - (performance.now() - press.at));
      hold = {
        x: press.x,
        y: press.y,
        pointerId: press.pointerId,
        timer: window.setTimeout(() => {
          hold = null;
          latest.current.onLongPress(press.row, press.x, press.y);
        }, wait),
      };
    };

    const move = (event: PointerEvent) => {
      if (hold?.pointerId === event.pointerId) {
        if (farther(event.clientX - hold.x, event.clientY - hold.y, LONG_PRESS_SLOP_PX))
          cancelHold();
      }
      const start = pending;
      if (!start || event.pointerId !== start.pointerId) return;
      const dx = event.clientX - start.x;
      const dy = event.clientY - start.y;
      if (!dragRef.current && dx * dx + dy * dy < DRAG_START_PX * DRAG_START_PX) return;
      const overKey = dropKeyAt(event.clientX, event.clientY);
      setDrag({ item: start.item, x: event.clientX, y: event.clientY, overKey });
    };
    const up = (event: PointerEvent) => {
      cancelHold();
      const current = dragRef.current;
      if (!pending) return;
      if (current) {
        relay.dragEnded = true;
        const key = dropKeyAt(event.clientX, event.clientY);
        if (key !== null && latest.current.canDrop(current.item, key))
          latest.current.onDrop(current.item, key);
      }
      end();
    };
    const cancel = () => {
      cancelHold();
      end();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && pending) end();
    };

    relay.take = take;
    const early = relay.pending;
    relay.pending = null;
    if (early) take(early);
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('keydown', key);
    return () => {
      relay.take = null;
      cancelHold();
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('keydown', key);
    };
  }, [relay]);

  return drag;
}
