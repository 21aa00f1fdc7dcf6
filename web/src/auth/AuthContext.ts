// PLACEHOLDER session contract: the sign-in client replaces the provider behind it; the shape
// below is what the routes and the frame read today.
import { createContext, useContext } from 'react';

export interface AuthUser {
  id: string;
  email: string;
}

export interface AuthContextValue {
  signInEnabled: boolean;
  signInRequired: boolean;
  user: AuthUser | null;
  canUseApp: boolean;
  loading: boolean;
  accessToken: string | null;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}
