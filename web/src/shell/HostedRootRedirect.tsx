import { useAuth } from '@/auth/AuthContext';
import { LoadingBlock } from './LoadingBlock';
import { Navigate } from './routing';

export function HostedRootRedirect() {
  const { loading, user, canUseApp } = useAuth();
  if (loading) return <LoadingBlock />;
  return <Navigate to={user && canUseApp ? '/app' : '/login'} replace />;
}
