import { lazy, Suspense } from 'react';
import { SignupAttributionCapture } from '@/auth/SignupAttributionCapture';
import { ApplicationPage } from './ApplicationPage';
import { HostedAppGuard } from './HostedAppGuard';
import { HostedRootRedirect } from './HostedRootRedirect';
import { McpOAuthCallbackResumer } from './McpOAuthCallbackResumer';
import { usesHostedWebRoutes } from './platform';
import { Navigate, Route, Routes } from './routing';

// The application's own screen comes with the first script; every other page loads on first visit.
const AccountSecurityPage = lazy(() =>
  import('@/auth/AccountSecurityPage').then((m) => ({ default: m.AccountSecurityPage })),
);
const CompleteSignupPage = lazy(() =>
  import('@/auth/CompleteSignupPage').then((m) => ({ default: m.CompleteSignupPage })),
);
const ForgotPasswordPage = lazy(() =>
  import('@/auth/ForgotPasswordPage').then((m) => ({ default: m.ForgotPasswordPage })),
);
const LoginPage = lazy(() => import('@/auth/LoginPage').then((m) => ({ default: m.LoginPage })));
const RegisterPage = lazy(() =>
  import('@/auth/RegisterPage').then((m) => ({ default: m.RegisterPage })),
);
const ResetPasswordPage = lazy(() =>
  import('@/auth/ResetPasswordPage').then((m) => ({ default: m.ResetPasswordPage })),
);
const VerifyPage = lazy(() => import('@/auth/VerifyPage').then((m) => ({ default: m.VerifyPage })));
const CheckoutPage = lazy(() =>
  import('@/billing/CheckoutPage').then((m) => ({ default: m.CheckoutPage })),
);
const MembershipBadgesPage = lazy(() =>
  import('@/billing/MembershipBadgesPage').then((m) => ({ default: m.MembershipBadgesPage })),
);
const PreviewEndedPage = lazy(() =>
  import('@/billing/PreviewEndedPage').then((m) => ({ default: m.PreviewEndedPage })),
);
const PreviewPassRedeemPage = lazy(() =>
  import('@/billing/PreviewPassRedeemPage').then((m) => ({ default: m.PreviewPassRedeemPage })),
);
const McpOAuthCallbackPage = lazy(() =>
  import('./McpOAuthCallbackPage').then((m) => ({ default: m.McpOAuthCallbackPage })),
);
const PrivacyPage = lazy(() => import('./PrivacyPage').then((m) => ({ default: m.PrivacyPage })));
const TermsPage = lazy(() => import('./TermsPage').then((m) => ({ default: m.TermsPage })));

const sharedRoutes = (
  <>
    <Route path="/login" element={<LoginPage />} />
    <Route path="/register" element={<RegisterPage />} />
    <Route path="/forgot-password" element={<ForgotPasswordPage />} />
    <Route path="/reset-password" element={<ResetPasswordPage />} />
    <Route path="/verify" element={<VerifyPage />} />
    <Route path="/complete-signup" element={<CompleteSignupPage />} />
    <Route path="/privacy" element={<PrivacyPage />} />
    <Route path="/terms" element={<TermsPage />} />
    <Route path="/checkout" element={<CheckoutPage />} />
    <Route path="/membership-badges" element={<MembershipBadgesPage />} />
  </>
);

export function AppRoutes() {
  const hosted = usesHostedWebRoutes();
  return (
    <>
      <SignupAttributionCapture />
      <McpOAuthCallbackResumer />
      <Suspense fallback={null}>
        {hosted ? (
          <Routes>
            <Route path="/oauth/mcp/callback" element={<McpOAuthCallbackPage />} />
            <Route path="/" element={<HostedRootRedirect />} />
            {sharedRoutes}
            <Route path="/preview-ended" element={<PreviewEndedPage />} />
            <Route element={<HostedAppGuard />}>
              <Route path="/app" element={<ApplicationPage />} />
              <Route path="/account/security" element={<AccountSecurityPage />} />
            </Route>
            <Route path="/:previewCode" element={<PreviewPassRedeemPage />} />
            <Route path="*" element={<Navigate to="/login" replace />} />
          </Routes>
        ) : (
          <Routes>
            <Route path="/oauth/mcp/callback" element={<McpOAuthCallbackPage />} />
            <Route path="/" element={<ApplicationPage />} />
            <Route path="/app" element={<ApplicationPage />} />
            {sharedRoutes}
            <Route path="/account/security" element={<AccountSecurityPage />} />
            <Route path="*" element={<Navigate to="/" replace />} />
          </Routes>
        )}
      </Suspense>
    </>
  );
}
