import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import {
  clampComposerInputHeight,
  clampSidebarWidth,
  loadPanelLayout,
  resizeDragValue,
  resizeKeyValue,
  savePanelLayout,
} from './panelLayout';
import { ResizeHandle } from './ResizeHandle';

describe('clamps', () => {
  it.each([
    { value: Number.NaN, sidebar: 288, composer: 176 },
    { value: Infinity, sidebar: 288, composer: 176 },
    { value: 10, sidebar: 200, composer: 52 },
    { value: 300.6, sidebar: 301, composer: 301 },
    { value: 1000, sidebar: 480, composer: 480 },
  ])('$value', ({ value, sidebar, composer }) => {
    expect(clampSidebarWidth(value)).toBe(sidebar);
    expect(clampComposerInputHeight(value)).toBe(composer);
  });
});

describe('loadPanelLayout', () => {
  it.each([
    { name: 'nothing stored', raw: null, out: { sidebarWidth: 288, composerInputHeight: null } },
    { name: 'not JSON', raw: '{', out: { sidebarWidth: 288, composerInputHeight: null } },
    { name: 'not an object', raw: '5', out: { sidebarWidth: 288, composerInputHeight: null } },
    {
      name: 'wide sidebar',
      raw: '{"sidebarWidth":1000}',
      out: { sidebarWidth: 480, composerInputHeight: null },
    },
    {
      name: 'text width',
      raw: '{"sidebarWidth":"wide"}',
      out: { sidebarWidth: 288, composerInputHeight: null },
    },
    {
      name: 'older max height',
      raw: '{"composerInputMaxHeight":30}',
      out: { sidebarWidth: 288, composerInputHeight: 52 },
    },
    {
      name: 'explicit null wins',
      raw: '{"composerInputHeight":null,"composerInputMaxHeight":90}',
      out: { sidebarWidth: 288, composerInputHeight: null },
    },
    {
      name: 'height stored',
      raw: '{"sidebarWidth":300,"composerInputHeight":120}',
      out: { sidebarWidth: 300, composerInputHeight: 120 },
    },
  ])('$name', ({ raw, out }) => {
    if (raw !== null) window.localStorage.setItem('quorvel.panelLayout.v1', raw);
    expect(loadPanelLayout()).toEqual(out);
  });

  it('saves a clamped copy', () => {
    savePanelLayout({ sidebarWidth: 9999, composerInputHeight: 1 });
    expect(JSON.parse(window.localStorage.getItem('quorvel.panelLayout.v1')!)).toEqual({
      sidebarWidth: 480,
      composerInputHeight: 52,
    });
  });
});

describe('resize arithmetic', () => {
  it.each([
    { name: 'sidebar 50 px right', start: 288, from: 100, to: 150, dir: 1, out: 338 },
    { name: 'prompt 50 px up', start: 120, from: 500, to: 450, dir: -1, out: 170 },
    { name: 'held at max', start: 470, from: 0, to: 100, dir: 1, out: 480 },
  ])('drag: $name', ({ start, from, to, dir, out }) => {
    expect(resizeDragValue(start, from, to, dir, 52, 480)).toBe(out);
  });

  it.each([
    { key: 'ArrowUp', shift: true, axis: 'vertical', dir: -1, out: 144 },
    { key: 'ArrowDown', shift: false, axis: 'vertical', dir: -1, out: 112 },
    { key: 'ArrowLeft', shift: false, axis: 'horizontal', dir: 1, out: 112 },
    { key: 'ArrowRight', shift: true, axis: 'horizontal', dir: -1, out: 96 },
    { key: 'Home', shift: false, axis: 'vertical', dir: -1, out: 52 },
    { key: 'End', shift: false, axis: 'horizontal', dir: 1, out: 480 },
    { key: 'ArrowUp', shift: false, axis: 'horizontal', dir: 1, out: null },
    { key: 'a', shift: false, axis: 'vertical', dir: 1, out: null },
  ] as const)('key $key shift=$shift on $axis', ({ key, shift, axis, dir, out }) => {
    expect(resizeKeyValue(key, shift, axis, 120, 52, 480, dir)).toBe(out);
  });
});

function Harness({ onCommit }: { onCommit: (v: number) => void }) {
  const [value, setValue] = useState(120);
  return (
    <ResizeHandle
      axis="vertical"
      direction={-1}
      value={value}
      min={52}
      max={480}
      ariaLabel="Resize prompt area"
      onChange={setValue}
      onCommit={onCommit}
    />
  );
}

describe('ResizeHandle', () => {
  it('exposes a separator with its bounds and value', () => {
    render(<Harness onCommit={() => undefined} />);
    const handle = screen.getByRole('separator', { name: 'Resize prompt area' });
    expect(handle).toHaveAttribute('aria-orientation', 'horizontal');
    expect(handle).toHaveAttribute('aria-valuemin', '52');
    expect(handle).toHaveAttribute('aria-valuemax', '480');
    expect(handle).toHaveAttribute('aria-valuenow', '120');
  });

  it('commits key presses at once', () => {
    const onCommit = vi.fn();
    render(<Harness onCommit={onCommit} />);
    const handle = screen.getByRole('separator');
    fireEvent.keyDown(handle, { key: 'ArrowUp', shiftKey: true });
    expect(handle).toHaveAttribute('aria-valuenow', '144');
    fireEvent.keyDown(handle, { key: 'Home' });
    expect(onCommit.mock.calls).toEqual([[144], [52]]);
  });

  it('drags with the pointer, sets the body cursor, and commits on release', () => {
    const onCommit = vi.fn();
    document.body.style.cursor = 'auto';
    render(<Harness onCommit={onCommit} />);
    const handle = screen.getByRole('separator');
    fireEvent.pointerDown(handle, { button: 0, clientY: 500, pointerId: 1 });
    expect(document.body.style.cursor).toBe('row-resize');
    fireEvent.pointerMove(handle, { clientY: 450, pointerId: 1 });
    expect(handle).toHaveAttribute('aria-valuenow', '170');
    fireEvent.pointerUp(handle, { pointerId: 1 });
    expect(onCommit).toHaveBeenCalledWith(170);
    expect(document.body.style.cursor).toBe('auto');
  });

  it('ignores presses of other buttons', () => {
    render(<Harness onCommit={() => undefined} />);
    const handle = screen.getByRole('separator');
    fireEvent.pointerDown(handle, { button: 2, clientY: 500 });
    fireEvent.pointerMove(handle, { clientY: 400 });
    expect(handle).toHaveAttribute('aria-valuenow', '120');
  });
});
