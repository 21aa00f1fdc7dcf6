// The one way any screen asks the user to sign in: the dialog when one is mounted, else "/login".
import { getRouterNavigate } from '@/shell/routerNavigate';

export interface SignInRequest {
  message?: string;
  returnTo?: string;
  allowLocalInferenceFallback?: boolean;
  resumeSendOnSuccess?: boolean;
  preferRoute?: boolean;
  replace?: boolean;
}

export type SignInDialogOpener = (request: Omit<SignInRequest, 'preferRoute' | 'replace'>) => void;

let opener: SignInDialogOpener | null = null;

export function registerSignInDialogOpener(next: SignInDialogOpener | null): void {
  opener = next;
}

export function requestSignIn(options: SignInRequest = {}): void {
  const { preferRoute, replace = false, ...dialogOptions } = options;
  if (!preferRoute && opener) {
    const request: Omit<SignInRequest, 'preferRoute' | 'replace'> = {};
    for (const [key, value] of Object.entries(dialogOptions))
      if (value !== undefined) (request as Record<string, unknown>)[key] = value;
    opener(request);
    return;
  }
  const state: { message?: string; returnTo?: string } = {};
  if (options.message !== undefined) state.message = options.message;
  if (options.returnTo !== undefined) state.returnTo = options.returnTo;
  const navigate = getRouterNavigate();
  if (navigate) navigate('/login', { replace, state });
  else window.location.assign('/login');
}
