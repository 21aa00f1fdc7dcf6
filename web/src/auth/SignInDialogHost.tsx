// The host that lets requestSignIn open the sign-in dialog, whose code loads the first time
// it opens.
import { useEffect, useState } from 'react';
import { firstUseDialog } from '@/kit/firstUseComponent';
import { registerSignInDialogOpener, type SignInRequest } from './requestSignIn';

const SignInDialog = firstUseDialog(() => import('./SignInDialog').then((m) => m.SignInDialog));

/** Placed once in the application frame; while mounted, requestSignIn opens the dialog. */
export function SignInDialogHost({ onResumeSend }: { onResumeSend?: () => void }) {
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
      allowLocalInferenceFallback={request?.allowLocalInferenceFallback ?? false}
      onOpenChange={(open) => !open && setRequest(null)}
      onSuccess={request?.resumeSendOnSuccess ? onResumeSend : undefined}
    />
  );
}
