// The side sheet family: a modal panel that slides in from one edge.
import * as SheetPrimitive from '@radix-ui/react-dialog';
import { cva, type VariantProps } from 'class-variance-authority';
import { X } from 'lucide-react';
import {
  forwardRef,
  type ComponentPropsWithoutRef,
  type ElementRef,
  type HTMLAttributes,
} from 'react';
import { mergeClassNames } from './mergeClassNames';
import { useKitText } from './useKitText';

export const Sheet = SheetPrimitive.Root;
export const SheetTrigger = SheetPrimitive.Trigger;
export const SheetClose = SheetPrimitive.Close;
export const SheetPortal = SheetPrimitive.Portal;

export const SheetOverlay = forwardRef<
  ElementRef<typeof SheetPrimitive.Overlay>,
  ComponentPropsWithoutRef<typeof SheetPrimitive.Overlay>
>(function SheetOverlay({ className, ...props }, ref) {
  return (
    <SheetPrimitive.Overlay
      ref={ref}
      className={mergeClassNames(
        'fixed inset-0 z-100 bg-black/70 data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=open]:fade-in-0',
        className,
      )}
      {...props}
    />
  );
});

const sheetVariants = cva(
  'fixed z-100 flex flex-col gap-4 overflow-y-auto overscroll-contain bg-background p-6 shadow-lg transition ease-in-out data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=closed]:duration-300 data-[state=open]:duration-500',
  {
    variants: {
      side: {
        top: 'inset-x-0 top-0 border-b data-[state=closed]:slide-out-to-top data-[state=open]:slide-in-from-top',
        bottom:
          'inset-x-0 bottom-0 border-t data-[state=closed]:slide-out-to-bottom data-[state=open]:slide-in-from-bottom',
        left: 'inset-y-0 left-0 h-auto max-h-none w-full max-w-[100dvw] border-r data-[state=closed]:slide-out-to-left data-[state=open]:slide-in-from-left sm:w-3/4 sm:max-w-sm',
        right:
          'inset-y-0 right-0 h-auto max-h-none w-full max-w-[100dvw] border-l data-[state=closed]:slide-out-to-right data-[state=open]:slide-in-from-right sm:w-3/4 sm:max-w-sm',
      },
    },
    defaultVariants: { side: 'right' },
  },
);

/** An in-page prompt opened over the sheet (ModalScrim) belongs to what the sheet shows. */
function insideModalPrompt(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[data-modal-prompt-layer]') !== null;
}

export interface SheetContentProps
  extends
    ComponentPropsWithoutRef<typeof SheetPrimitive.Content>,
    VariantProps<typeof sheetVariants> {
  overlayClassName?: string;
  hideDefaultClose?: boolean;
}

export const SheetContent = forwardRef<
  ElementRef<typeof SheetPrimitive.Content>,
  SheetContentProps
>(function SheetContent(
  {
    side = 'right',
    className,
    overlayClassName,
    hideDefaultClose = false,
    children,
    onPointerDownOutside,
    onFocusOutside,
    ...props
  },
  ref,
) {
  // The close button's name in the page's language (outside a locale provider, English).
  const closeLabel = useKitText()('common.close', 'Close');
  return (
    <SheetPortal>
      <SheetOverlay className={overlayClassName} />
      <SheetPrimitive.Content
        ref={ref}
        className={mergeClassNames(sheetVariants({ side }), className)}
        onPointerDownOutside={(event) => {
          if (insideModalPrompt(event.target)) event.preventDefault();
          else onPointerDownOutside?.(event);
        }}
        onFocusOutside={(event) => {
          if (insideModalPrompt(event.target)) event.preventDefault();
          else onFocusOutside?.(event);
        }}
        {...props}
      >
        {children}
        {!hideDefaultClose && (
          <SheetPrimitive.Close className="absolute right-[max(1rem,var(--app-sar,0px))] top-[max(1rem,var(--app-sat,0px))] z-50 inline-flex h-10 w-10 touch-manipulation items-center justify-center rounded-sm opacity-70 ring-offset-background transition-opacity hover:opacity-100 focus:outline-none focus:ring-2 focus:ring-ring focus:ring-offset-2 disabled:pointer-events-none data-[state=open]:bg-secondary">
            <X className="h-4 w-4" strokeWidth={2} aria-hidden="true" />
            <span className="sr-only">{closeLabel}</span>
          </SheetPrimitive.Close>
        )}
      </SheetPrimitive.Content>
    </SheetPortal>
  );
});

export function SheetHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div
      className={mergeClassNames('flex flex-col space-y-2 text-center sm:text-left', className)}
      {...props}
    />
  );
}

export const SheetTitle = forwardRef<
  ElementRef<typeof SheetPrimitive.Title>,
  ComponentPropsWithoutRef<typeof SheetPrimitive.Title>
>(function SheetTitle({ className, ...props }, ref) {
  return (
    <SheetPrimitive.Title
      ref={ref}
      className={mergeClassNames('text-lg font-semibold text-foreground', className)}
      {...props}
    />
  );
});

export const SheetDescription = forwardRef<
  ElementRef<typeof SheetPrimitive.Description>,
  ComponentPropsWithoutRef<typeof SheetPrimitive.Description>
>(function SheetDescription({ className, ...props }, ref) {
  return (
    <SheetPrimitive.Description
      ref={ref}
      className={mergeClassNames('text-sm text-muted-foreground', className)}
      {...props}
    />
  );
});
