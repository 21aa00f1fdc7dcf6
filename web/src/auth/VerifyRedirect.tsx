import { Navigate } from '@/shell/routing';
import { storePendingVerification } from './pendingVerification';

/** Sends a signed-in but unverified user to the verification page. */
export function VerifyRedirect({
  userId,
  email,
  fromLogin = true,
}: {
  userId: string;
  email: string;
  fromLogin?: boolean;
}) {
  storePendingVerification({ userId, email, fromLogin });
  return <Navigate to="/verify" replace state={{ userId, email, fromLogin }} />;
}
