// The account as "/api/auth/me" describes it, and the answers of the sign-in operations.
export interface AuthUser {
  id: string;
  email?: string;
  phone?: string;
  username?: string;
  publicUid?: string;
  region?: string;
  apiBaseUrl?: string;
  verificationStatus?: string;
  accountKind?: string;
  accountTier?: 'free' | 'standard' | 'pro' | 'pro_plus';
  mfaEnabled?: boolean;
  passkeyCount?: number;
  messagesRemaining?: number;
  membershipBadge?: string;
  billingVisible?: boolean;
  subscriptionPricing?: { effectiveMonthly?: number; currency?: string };
}

export interface TokenAnswer {
  accessToken?: string;
  refreshToken?: string;
  apiBaseUrl?: string;
}

export interface LoginAnswer extends TokenAnswer {
  mfaRequired?: boolean;
  mfaToken?: string;
}

export interface VerifyAnswer extends TokenAnswer {
  verified?: boolean;
}

export interface RegisterAnswer {
  userId?: string;
  orgApplicationPending?: boolean;
  skipVerification?: boolean;
  verificationRequired?: boolean;
}

export interface AuthConfigAnswer {
  csrfToken?: string;
  humanVerificationRequired?: boolean;
  turnstileSiteKey?: string;
}

export interface SessionEntry {
  id: string;
  current?: boolean;
  clientLabel?: string;
  userAgent?: string;
}

export interface PasskeyEntry {
  credentialId: string;
  name?: string;
}

export interface RoutePreview {
  label?: string;
  idp?: string;
  region?: string;
  apiBaseUrl?: string;
  registerOnThisOrigin?: boolean;
  authOrigin?: string;
}

export interface UsernameCheck {
  available?: boolean;
  username?: string;
  reason?: string;
}
