import { Navigate, Route, Routes } from 'react-router-dom';
import { AccountSecurityPage } from '@/auth/AccountSecurityPage';
import { CompleteSignupPage } from '@/auth/CompleteSignupPage';
import { ForgotPasswordPage } from '@/auth/ForgotPasswordPage';
import { LoginPage } from '@/auth/LoginPage';
import { RegisterPage } from '@/auth/RegisterPage';
import { ResetPasswordPage } from '@/auth/ResetPasswordPage';
import { SignupAttributionCapture } from '@/auth/SignupAttributionCapture';
import { VerifyPage } from '@/auth/VerifyPage';
import { CheckoutPage } from '@/billing/CheckoutPage';
import { MembershipBadgesPage } from '@/billing/MembershipBadgesPage';
import { PreviewEndedPage } from '@/billing/PreviewEndedPage';
import { PreviewPassRedeemPage } from '@/billing/PreviewPassRedeemPage';
import { ApplicationPage } from './ApplicationPage';
import { HostedAppGuard } from './HostedAppGuard';
import { HostedRootRedirect } from './HostedRootRedirect';
import { McpOAuthCallbackPage } from './McpOAuthCallbackPage';
import { McpOAuthCallbackResumer } from './McpOAuthCallbackResumer';
import { usesHostedWebRoutes } from './platform';
import { PrivacyPage } from './PrivacyPage';
import { TermsPage } from './TermsPage';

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
    </>
  );
}
