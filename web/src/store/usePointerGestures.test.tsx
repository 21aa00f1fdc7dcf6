import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatSummary } from './chatStore';
import { createPressRelay, relayPress, type PressedRow } from './sidebarInteractions';
import { LONG_PRESS_MS, useSidebarGestures } from './usePointerGestures';

const chat: ChatSummary = {
  id: 'c1',
  title: 'Trip',
  preview: '',
  updatedAt: 1,
  expiresAt: null,
  categoryPath: ['Travel'],
};
const row: PressedRow = { kind: 'chat', chat };

function press(pointerType: string, x = 10, y = 10) {
  return { clientX: x, clientY: y, pointerId: 1, pointerType, button: 0, isPrimary: true };
}

function pointer(type: 'pointermove' | 'pointerup', x: number, y: number) {
  const event = new Event(type) as PointerEvent;
  Object.assign(event, { clientX: x, clientY: y, pointerId: 1 });
  act(() => {
    window.dispatchEvent(event);
  });
}

function handlers() {
  return {
    dragItemOf: vi.fn(() => ({ kind: 'chat' as const, chatId: chat.id, path: ['Travel'] })),
    onLongPress: vi.fn(),
    canDrop: vi.fn(() => true),
    onDrop: vi.fn(),
  };
}

describe("the sidebar rows' gestures", () => {
  let drop: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    drop = document.createElement('div');
    drop.setAttribute('data-folder-drop', 'Work');
    document.body.append(drop);
    document.elementFromPoint = () => drop;
  });
  afterEach(() => {
    vi.useRealTimers();
    drop.remove();
  });

  it.each([
    ['with the gestures there', false],
    ['made before their code arrived', true],
  ])('opens the menu of a held touch %s', (_when, early) => {
    const relay = createPressRelay();
    const on = handlers();
    if (early) relayPress(relay, row, press('touch'));
    renderHook(() => useSidebarGestures(relay, on));
    if (!early) relayPress(relay, row, press('touch'));
    act(() => vi.advanceTimersByTime(LONG_PRESS_MS));
    expect(on.onLongPress).toHaveBeenCalledWith(row, 10, 10);
  });

  it('forgets a press released before the code arrived', () => {
    const relay = createPressRelay();
    const on = handlers();
    relayPress(relay, row, press('touch'));
    pointer('pointerup', 10, 10);
    renderHook(() => useSidebarGestures(relay, on));
    pointer('pointermove', 60, 60);
    act(() => vi.advanceTimersByTime(LONG_PRESS_MS));
    expect(on.onLongPress).not.toHaveBeenCalled();
    expect(on.onDrop).not.toHaveBeenCalled();
  });

  it('drags a row pressed before the code arrived onto the folder under the pointer', () => {
    const relay = createPressRelay();
    const on = handlers();
    relayPress(relay, row, press('mouse'));
    const { result } = renderHook(() => useSidebarGestures(relay, on));
    pointer('pointermove', 40, 40);
    expect(result.current).toMatchObject({ overKey: 'Work', x: 40, y: 40 });
    pointer('pointerup', 40, 40);
    expect(on.onDrop).toHaveBeenCalledWith(
      { kind: 'chat', chatId: 'c1', path: ['Travel'] },
      'Work',
    );
    expect(result.current).toBeNull();
    expect(relay.dragEnded).toBe(true);
  });

  it('neither drags nor holds when the pointer barely moves and the press is a mouse click', () => {
    const relay = createPressRelay();
    const on = handlers();
    renderHook(() => useSidebarGestures(relay, on));
    relayPress(relay, row, press('mouse'));
    pointer('pointermove', 13, 13);
    pointer('pointerup', 13, 13);
    act(() => vi.advanceTimersByTime(LONG_PRESS_MS));
    expect(on.onDrop).not.toHaveBeenCalled();
    expect(on.onLongPress).not.toHaveBeenCalled();
    expect(relay.dragEnded).toBe(false);
  });
});
