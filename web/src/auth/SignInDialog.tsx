// The sign-in dialog over the running application (opened through SignInDialogHost).
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { BrandMark } from '@/kit/BrandMark';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { SignInForm } from './SignInForm';

export interface SignInDialogProps {
  open: boolean;
  hint?: string | undefined;
  onOpenChange: (open: boolean) => void;
  onSuccess?: (() => void) | undefined;
  /** Shows "Use local inference instead": the interrupted send goes to the local model. */
  onUseLocalInference?: (() => void) | undefined;
  /** Closed without signing in (close, cancel, Escape, backdrop, a link out of the form). */
  onGiveUp?: (() => void) | undefined;
}

export function SignInDialog({
  open,
  hint,
  onOpenChange,
  onSuccess,
  onUseLocalInference,
  onGiveUp,
}: SignInDialogProps) {
  const { t } = useLocale();
  const close = (giveUp: boolean) => {
    if (giveUp) onGiveUp?.();
    onOpenChange(false);
  };
  return (
    <DialogPrimitive.Root
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : close(true))}
    >
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-[510] bg-black/40" />
        <DialogPrimitive.Content
          className="fixed inset-x-0 bottom-0 z-[510] max-h-dvh overflow-y-auto rounded-t-lg border bg-background p-6 md:inset-auto md:left-1/2 md:top-1/2 md:w-full md:max-w-md md:-translate-x-1/2 md:-translate-y-1/2 md:rounded-lg"
          data-testid="sign-in-dialog"
        >
          <div className="mb-4 flex items-start justify-between gap-3">
            <div className="flex items-center gap-3">
              <BrandMark size={40} />
              <div>
                <DialogPrimitive.Title className="text-lg font-semibold">
                  {t('auth.login.title')}
                </DialogPrimitive.Title>
                <DialogPrimitive.Description className="text-sm text-muted-foreground">
                  {t('auth.login.subtitle')}
                </DialogPrimitive.Description>
              </div>
            </div>
            <DialogPrimitive.Close asChild>
              <Button variant="ghost" size="icon" aria-label={t('common.close')}>
                <X aria-hidden="true" />
              </Button>
            </DialogPrimitive.Close>
          </div>
          <SignInForm
            hint={hint}
            onDismiss={() => close(true)}
            onSuccess={() => {
              onSuccess?.();
              close(false);
            }}
          />
          {onUseLocalInference ? (
            <Button
              variant="outline"
              className="mt-2 w-full"
              data-testid="sign-in-use-local"
              onClick={() => {
                onUseLocalInference();
                close(false);
              }}
            >
              {t('auth.login.useLocalInference')}
            </Button>
          ) : null}
          <Button variant="ghost" className="mt-2 w-full" onClick={() => close(true)}>
            {t('common.cancel')}
          </Button>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
