import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { mergeClassNames } from './mergeClassNames';
import { resizeDragValue, resizeKeyValue } from './panelLayout';

export interface ResizeHandleProps {
  axis: 'horizontal' | 'vertical';
  value: number;
  onChange: (value: number) => void;
  onCommit?: (value: number) => void;
  onReset?: () => void;
  min: number;
  max: number;
  direction?: number;
  ariaLabel: string;
  className?: string;
}

interface Drag {
  startCoord: number;
  startValue: number;
  previousCursor: string;
  previousUserSelect: string;
}

export function ResizeHandle({
  axis,
  value,
  onChange,
  onCommit,
  onReset,
  min,
  max,
  direction = 1,
  ariaLabel,
  className,
}: ResizeHandleProps) {
  const drag = useRef<Drag | null>(null);
  const latestValue = useRef(value);
  latestValue.current = value;
  const [dragging, setDragging] = useState(false);

  const restoreBody = () => {
    const current = drag.current;
    if (!current) return;
    document.body.style.cursor = current.previousCursor;
    document.body.style.userSelect = current.previousUserSelect;
    drag.current = null;
  };

  useEffect(() => restoreBody, []);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // capture is best effort
    }
    drag.current = {
      startCoord: axis === 'horizontal' ? event.clientX : event.clientY,
      startValue: value,
      previousCursor: document.body.style.cursor,
      previousUserSelect: document.body.style.userSelect,
    };
    document.body.style.cursor = axis === 'horizontal' ? 'col-resize' : 'row-resize';
    document.body.style.userSelect = 'none';
    setDragging(true);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current) return;
    const coord = axis === 'horizontal' ? event.clientX : event.clientY;
    onChange(resizeDragValue(current.startValue, current.startCoord, coord, direction, min, max));
  };

  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    try {
      event.currentTarget.releasePointerCapture(event.pointerId);
    } catch {
      // ignored
    }
    restoreBody();
    setDragging(false);
    onCommit?.(latestValue.current);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = resizeKeyValue(event.key, event.shiftKey, axis, value, min, max, direction);
    if (next === null) return;
    event.preventDefault();
    onChange(next);
    onCommit?.(next);
  };

  return (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation={axis === 'horizontal' ? 'vertical' : 'horizontal'}
      aria-label={ariaLabel}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value}
      data-dragging={dragging ? '' : undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onKeyDown={onKeyDown}
      onDoubleClick={() => onReset?.()}
      className={mergeClassNames(
        'group relative z-20 flex shrink-0 touch-none select-none items-center justify-center focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-ring',
        axis === 'horizontal'
          ? 'w-1.5 cursor-col-resize self-stretch'
          : 'h-1.5 w-full cursor-row-resize',
        className,
      )}
    >
      <span
        className={mergeClassNames(
          'pointer-events-none bg-border/70 transition-colors group-hover:bg-brand/50 group-focus-visible:bg-brand/60 group-data-[dragging]:bg-brand/70',
          axis === 'horizontal' ? 'h-full w-px group-hover:w-0.5' : 'h-px w-full group-hover:h-0.5',
        )}
      />
    </div>
  );
}
