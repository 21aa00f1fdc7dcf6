// The host that lets requestSignIn open the sign-in dialog, whose code loads the first time
// it opens.
import { useEffect, useState } from 'react';
import { firstUseDialog } from '@/kit/firstUseComponent';
import { registerSignInDialogOpener, type SignInRequest } from './requestSignIn';

const SignInDialog = firstUseDialog(() => import('./SignInDialog').then((m) => m.SignInDialog));

export interface InterruptedSendHandlers {
  /** After sign-in: the interrupted send goes out. */
  onResumeSend?: () => void;
  /** Offered when local inference can take the interrupted send; null hides the button. */
  onUseLocalInference?: (() => void) | null;
  /** Closed without signing in: the interrupted text goes back where it was typed. */
  onGiveUp?: () => void;
}

/** Placed once in the application frame; while mounted, requestSignIn opens the dialog. */
export function SignInDialogHost({
  onResumeSend,
  onUseLocalInference,
  onGiveUp,
}: InterruptedSendHandlers) {
  const [request, setRequest] = useState<Omit<SignInRequest, 'preferRoute' | 'replace'> | null>(
    null,
  );
  useEffect(() => {
    registerSignInDialogOpener((next) => setRequest(next));
    return () => registerSignInDialogOpener(null);
  }, []);
  return (
    <SignInDialog
      open={request !== null}
      hint={request?.message}
      onUseLocalInference={
        request?.allowLocalInferenceFallback && onUseLocalInference
          ? onUseLocalInference
          : undefined
      }
      onOpenChange={(open) => !open && setRequest(null)}
      onGiveUp={request?.resumeSendOnSuccess ? onGiveUp : undefined}
      onSuccess={request?.resumeSendOnSuccess ? onResumeSend : undefined}
    />
  );
}
