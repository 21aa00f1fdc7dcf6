import { useAuth } from '@/auth/AuthContext';
import { VerifyRedirect } from '@/auth/VerifyRedirect';
import { hostedAppGuardDecision } from './hostedAppGuardDecision';
import { LoadingBlock } from './LoadingBlock';
import { Navigate, Outlet, useLocation } from './routing';

export function HostedAppGuard() {
  const session = useAuth();
  const location = useLocation();
  const decision = hostedAppGuardDecision(session, location.search);
  switch (decision.kind) {
    case 'loading':
      return <LoadingBlock />;
    case 'redirect':
      return <Navigate to={decision.to} replace />;
    case 'verify':
      return <VerifyRedirect userId={decision.userId} email={decision.email} />;
    case 'child':
      return <Outlet />;
  }
}
