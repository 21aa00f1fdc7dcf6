// Pointer gestures of the sidebar rows: a held touch or pen press opens the row's menu, and a
// press that moves far enough starts a drag onto a folder.
import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react';

export const LONG_PRESS_MS = 520;
export const LONG_PRESS_SLOP_PX = 12;
export const DRAG_START_PX = 8;

export type DragItem =
  { kind: 'chat'; chatId: string; path: string[] } | { kind: 'folder'; path: string[] };

export interface DragState {
  item: DragItem;
  x: number;
  y: number;
  /** The data-folder-drop value under the pointer, or null. */
  overKey: string | null;
}

export function dropKeyAt(x: number, y: number): string | null {
  if (typeof document.elementFromPoint !== 'function') return null;
  const element = document.elementFromPoint(x, y);
  const target = element?.closest('[data-folder-drop]');
  return target ? target.getAttribute('data-folder-drop') : null;
}

/** Drag of sidebar items onto folder drop targets. */
export function useFolderDrag(
  onDrop: (item: DragItem, key: string) => void,
  canDrop: (item: DragItem, key: string) => boolean,
) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const pending = useRef<{ item: DragItem; x: number; y: number; pointerId: number } | null>(null);
  const dragRef = useRef<DragState | null>(null);
  const suppressClick = useRef(false);
  dragRef.current = drag;

  const end = useCallback(() => {
    pending.current = null;
    setDrag(null);
  }, []);

  useEffect(() => {
    const move = (event: globalThis.PointerEvent) => {
      const start = pending.current;
      if (!start || event.pointerId !== start.pointerId) return;
      const dx = event.clientX - start.x;
      const dy = event.clientY - start.y;
      if (!dragRef.current && dx * dx + dy * dy < DRAG_START_PX * DRAG_START_PX) return;
      const overKey = dropKeyAt(event.clientX, event.clientY);
      setDrag({ item: start.item, x: event.clientX, y: event.clientY, overKey });
    };
    const up = (event: globalThis.PointerEvent) => {
      const current = dragRef.current;
      if (!pending.current) return;
      if (current) {
        suppressClick.current = true;
        const key = dropKeyAt(event.clientX, event.clientY);
        if (key !== null && canDrop(current.item, key)) onDrop(current.item, key);
      }
      end();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && pending.current) end();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', end);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', end);
      window.removeEventListener('keydown', key);
    };
  }, [canDrop, end, onDrop]);

  const pressProps = useCallback(
    (item: DragItem) => ({
      onPointerDown: (event: PointerEvent) => {
        if (event.button !== 0 || !event.isPrimary) return;
        pending.current = { item, x: event.clientX, y: event.clientY, pointerId: event.pointerId };
      },
    }),
    [],
  );

  /** True once for the click that ends a drag, which must not also open or toggle. */
  const consumeDragClick = useCallback(() => {
    const was = suppressClick.current;
    suppressClick.current = false;
    return was;
  }, []);

  return { drag, pressProps, consumeDragClick };
}

/** A touch or pen press held still for 520 ms. */
export function useLongPress(onLongPress: (x: number, y: number) => void) {
  const timer = useRef<number | undefined>(undefined);
  const start = useRef<{ x: number; y: number } | null>(null);
  const cancel = () => {
    window.clearTimeout(timer.current);
    start.current = null;
  };
  return {
    onPointerDown: (event: PointerEvent) => {
      if (event.pointerType !== 'touch' && event.pointerType !== 'pen') return;
      start.current = { x: event.clientX, y: event.clientY };
      const { clientX, clientY } = event;
      timer.current = window.setTimeout(() => {
        start.current = null;
        onLongPress(clientX, clientY);
      }, LONG_PRESS_MS);
    },
    onPointerMove: (event: PointerEvent) => {
      const origin = start.current;
      if (!origin) return;
      const dx = event.clientX - origin.x;
      const dy = event.clientY - origin.y;
      if (dx * dx + dy * dy > LONG_PRESS_SLOP_PX * LONG_PRESS_SLOP_PX) cancel();
    },
    onPointerUp: cancel,
    onPointerCancel: cancel,
  };
}
