// PLACEHOLDER: the sign-in session provider. It starts signed out and finished loading; the
// real session check (hydrating the token, asking the gateway) replaces it.
import { useEffect, useMemo, type ReactNode } from 'react';
import { clearGuestBrowsingOnHostedWeb, isSignInEnabled } from '@/shell/platform';
import { AuthContext, type AuthContextValue } from './AuthContext';

export function AuthProvider({
  children,
  initial,
}: {
  children: ReactNode;
  /** Lets tests start from a given session. */
  initial?: Partial<AuthContextValue>;
}) {
  useEffect(() => clearGuestBrowsingOnHostedWeb(), []);
  const value = useMemo<AuthContextValue>(
    () => ({
      signInEnabled: isSignInEnabled(),
      signInRequired: isSignInEnabled(),
      user: null,
      canUseApp: false,
      loading: false,
      accessToken: null,
      ...initial,
    }),
    [initial],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
