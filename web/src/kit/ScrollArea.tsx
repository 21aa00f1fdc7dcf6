import * as ScrollAreaPrimitive from '@radix-ui/react-scroll-area';
import { forwardRef, type ComponentPropsWithoutRef, type ElementRef, type Ref } from 'react';
import { mergeClassNames } from './mergeClassNames';
import { NARROW_LAYOUT_QUERY, useMediaQuery } from './useMediaQuery';

export interface ScrollAreaProps extends ComponentPropsWithoutRef<typeof ScrollAreaPrimitive.Root> {
  /** Receives the element that actually scrolls. */
  viewportRef?: Ref<HTMLDivElement>;
}

/** Native scrolling on narrow layouts, the custom scroll area with its own bar on wide ones. */
export const ScrollArea = forwardRef<HTMLDivElement, ScrollAreaProps>(function ScrollArea(
  { className, children, viewportRef, ...props },
  ref,
) {
  const narrow = useMediaQuery(NARROW_LAYOUT_QUERY);
  if (narrow) {
    return (
      <div ref={ref} className={mergeClassNames('relative min-h-0 overflow-hidden', className)}>
        <div
          ref={viewportRef}
          className="native-scroll-y h-full w-full overflow-y-auto overflow-x-hidden overscroll-y-contain"
        >
          {children}
        </div>
      </div>
    );
  }
  return (
    <ScrollAreaPrimitive.Root
      ref={ref}
      className={mergeClassNames('relative overflow-hidden', className)}
      {...props}
    >
      <ScrollAreaPrimitive.Viewport
        ref={viewportRef}
        className="native-scroll-y h-full w-full rounded-[inherit] [&>div]:!block [&>div]:!w-full [&>div]:!min-w-0 [&>div]:!max-w-full"
      >
        {children}
      </ScrollAreaPrimitive.Viewport>
      <ScrollAreaScrollbar />
      <ScrollAreaPrimitive.Corner />
    </ScrollAreaPrimitive.Root>
  );
});

export const ScrollAreaScrollbar = forwardRef<
  ElementRef<typeof ScrollAreaPrimitive.ScrollAreaScrollbar>,
  ComponentPropsWithoutRef<typeof ScrollAreaPrimitive.ScrollAreaScrollbar>
>(function ScrollAreaScrollbar({ className, orientation = 'vertical', ...props }, ref) {
  return (
    <ScrollAreaPrimitive.ScrollAreaScrollbar
      ref={ref}
      orientation={orientation}
      className={mergeClassNames(
        'flex touch-none select-none p-px transition-colors',
        orientation === 'vertical' && 'h-full w-2.5 border-l border-l-transparent',
        orientation === 'horizontal' && 'h-2.5 flex-col border-t border-t-transparent',
        className,
      )}
      {...props}
    >
      <ScrollAreaPrimitive.ScrollAreaThumb className="relative flex-1 rounded-full bg-border" />
    </ScrollAreaPrimitive.ScrollAreaScrollbar>
  );
});
