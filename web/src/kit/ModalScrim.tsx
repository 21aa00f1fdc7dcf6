import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

/**
 * The full-screen layer of the in-page modal prompts. Presses on the layer itself cancel. An
 * open side sheet treats presses and focus inside this layer as its own (see SheetContent).
 */
export function ModalScrim({
  testId,
  busy,
  onCancel,
  children,
}: {
  testId: string;
  busy: boolean;
  onCancel: () => void;
  children: ReactNode;
}) {
  if (typeof document === 'undefined') return null;
  return createPortal(
    <div
      role="presentation"
      data-testid={testId}
      data-modal-prompt-layer=""
      className="pointer-events-auto fixed inset-0 z-500 flex items-center justify-center bg-black/40 p-4 dark:bg-black/55"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget && !busy) onCancel();
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
