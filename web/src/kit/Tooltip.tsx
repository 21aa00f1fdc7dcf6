// The tooltip family, on the primitives library's tooltip. Its settings come from the light
// `TooltipProvider` at the application root; each tooltip carries the library's provider with
// them, and the shared warmth keeps the library's quick reopening across tooltips. Importing
// this module brings the library and its positioning code, so a screen drawn with the first
// frame should load its tooltips on first use.
import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import {
  forwardRef,
  useSyncExternalStore,
  type ComponentPropsWithoutRef,
  type ElementRef,
} from 'react';
import { mergeClassNames } from './mergeClassNames';
import { useTooltipSettings } from './TooltipProvider';

export { TooltipProvider } from './TooltipProvider';

export function Tooltip({
  delayDuration,
  onOpenChange,
  ...props
}: ComponentPropsWithoutRef<typeof TooltipPrimitive.Root>) {
  const settings = useTooltipSettings();
  const { warmth } = settings;
  const warm = useSyncExternalStore(warmth.subscribe, warmth.isWarm);
  return (
    <TooltipPrimitive.Provider
      delayDuration={settings.delayDuration}
      skipDelayDuration={settings.skipDelayDuration}
      disableHoverableContent={settings.disableHoverableContent}
    >
      <TooltipPrimitive.Root
        delayDuration={warm ? 0 : delayDuration}
        onOpenChange={(open) => {
          if (open) warmth.opened();
          else warmth.closed(settings.skipDelayDuration);
          onOpenChange?.(open);
        }}
        {...props}
      />
    </TooltipPrimitive.Provider>
  );
}

export const TooltipTrigger = TooltipPrimitive.Trigger;

export const TooltipContent = forwardRef<
  ElementRef<typeof TooltipPrimitive.Content>,
  ComponentPropsWithoutRef<typeof TooltipPrimitive.Content>
>(function TooltipContent({ className, sideOffset = 4, ...props }, ref) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        ref={ref}
        sideOffset={sideOffset}
        className={mergeClassNames(
          'z-50 max-w-[320px] overflow-hidden rounded-md border bg-popover px-3 py-1.5 text-sm text-popover-foreground shadow-md animate-in fade-in-0 zoom-in-95 data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:zoom-out-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2',
          className,
        )}
        {...props}
      />
    </TooltipPrimitive.Portal>
  );
});
