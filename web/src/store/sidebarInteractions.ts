// What the sidebar's rows hand to the code of its menus and gestures, which loads a moment after
// the rows are drawn: the menu asked for, and a press on a row. A press made before that code is
// there waits for it until the pointer is released, so a drag or a held touch is not lost.
import type { ChatSummary } from './chatStore';
import type { FolderNode } from './folderTree';

/** A row's menu: at the pointer, or as a sheet along the bottom after a held touch. */
export type SidebarMenu =
  | { kind: 'folder'; node: FolderNode; x: number; y: number; sheet: boolean }
  | { kind: 'chat'; chat: ChatSummary; x: number; y: number; sheet: boolean };

export type PressedRow = { kind: 'chat'; chat: ChatSummary } | { kind: 'folder'; node: FolderNode };

export interface RowPress {
  row: PressedRow;
  x: number;
  y: number;
  pointerId: number;
  pointerType: string;
  button: number;
  isPrimary: boolean;
  /** `performance.now()` at the press. */
  at: number;
}

export interface PressRelay {
  /** A press made before the gestures' code arrived, until its pointer is released. */
  pending: RowPress | null;
  /** Set by the gestures' code while it is there. */
  take: ((press: RowPress) => void) | null;
  /** Set when a drag ends: the click it ends with must not also open or toggle. */
  dragEnded: boolean;
}

export function createPressRelay(): PressRelay {
  return { pending: null, take: null, dragEnded: false };
}

export function relayPress(
  relay: PressRelay,
  row: PressedRow,
  event: Pick<
    PointerEvent,
    'clientX' | 'clientY' | 'pointerId' | 'pointerType' | 'button' | 'isPrimary'
  >,
): void {
  const press: RowPress = {
    row,
    x: event.clientX,
    y: event.clientY,
    pointerId: event.pointerId,
    pointerType: event.pointerType,
    button: event.button,
    isPrimary: event.isPrimary,
    at: performance.now(),
  };
  if (relay.take) {
    relay.take(press);
    return;
  }
  relay.pending = press;
  const release = () => {
    if (relay.pending === press) relay.pending = null;
  };
  window.addEventListener('pointerup', release, { once: true });
  window.addEventListener('pointercancel', release, { once: true });
}

/** True once for the click that ends a drag. */
export function consumeDragClick(relay: PressRelay): boolean {
  const ended = relay.dragEnded;
  relay.dragEnded = false;
  return ended;
}
