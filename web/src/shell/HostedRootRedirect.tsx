import { Navigate } from 'react-router-dom';
import { useAuth } from '@/auth/AuthContext';
import { LoadingBlock } from './LoadingBlock';

export function HostedRootRedirect() {
  const { loading, user, canUseApp } = useAuth();
  if (loading) return <LoadingBlock />;
  return <Navigate to={user && canUseApp ? '/app' : '/login'} replace />;
}
