// The session every screen reads through useAuth.
import { createContext, useContext } from 'react';
import type { AuthUser, LoginAnswer, RegisterAnswer } from './authTypes';

export type { AuthUser } from './authTypes';

export interface AuthContextValue {
  enabled: boolean;
  required: boolean;
  signedIn: boolean;
  canUseApp: boolean;
  loading: boolean;
  accessToken: string | null;
  user: AuthUser | null;
  accountTier: AuthUser['accountTier'];
  login(credentials: Record<string, unknown>): Promise<LoginAnswer>;
  logout(): Promise<void>;
  register(record: Record<string, unknown>): Promise<RegisterAnswer>;
  verify(userId: string, code: string): Promise<{ apiBaseUrl?: string; verified?: boolean }>;
  refreshMe(): Promise<boolean>;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}

export function useOptionalAuth(): AuthContextValue | null {
  const value = useContext(AuthContext);
  return value && value.enabled ? value : null;
}

export function useAccountTier(): AuthUser['accountTier'] | null {
  const value = useContext(AuthContext);
  if (!value?.user) return null;
  return value.user.accountTier ?? 'free';
}

export function useAccountRegion(): string | undefined {
  return useContext(AuthContext)?.user?.region;
}

export function canUserUseApp(user: AuthUser | null): boolean {
  return Boolean(
    user && (user.verificationStatus === 'verified' || user.accountKind === 'preview_pass'),
  );
}
