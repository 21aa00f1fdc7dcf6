// "/:previewCode" on the hosted web: redeems a preview pass and opens the application.
import { useEffect, useState } from 'react';
import { redeemPreviewPass } from '@/auth/authClient';
import { useAuth } from '@/auth/AuthContext';
import { storeSessionAccessToken } from '@/auth/session';
import { errorMessage } from '@/gateway/authErrors';
import { Button } from '@/kit/Button';
import { Navigate, useNavigate, useParams } from '@/shell/routing';
import {
  isPreviewPassCode,
  isPreviewPassExhausted,
  isPreviewPassExpired,
  normalizePreviewPassCode,
  rememberPreviewPassCode,
} from './previewPassCode';

export function PreviewPassRedeemPage() {
  const { previewCode = '' } = useParams();
  const navigate = useNavigate();
  const { refreshMe } = useAuth();
  const [error, setError] = useState<string | null>(null);
  const valid = isPreviewPassCode(previewCode);

  useEffect(() => {
    if (!valid) return undefined;
    let live = true;
    const code = normalizePreviewPassCode(previewCode);
    rememberPreviewPassCode(code);
    void (async () => {
      try {
        const answer = await redeemPreviewPass(code);
        await storeSessionAccessToken(answer.accessToken);
        const ok = await refreshMe();
        if (!live) return;
        if (!ok) {
          setError('session_invalid');
          return;
        }
        navigate('/app', { replace: true });
      } catch (failure) {
        if (!live) return;
        const reason = errorMessage(failure);
        if (isPreviewPassExhausted(reason) || isPreviewPassExpired(reason)) {
          navigate('/preview-ended', { replace: true, state: { reason, code } });
          return;
        }
        setError(reason || 'redeem_failed');
      }
    })();
    return () => {
      live = false;
    };
  }, [valid, previewCode, navigate, refreshMe]);

  if (!valid) return <Navigate to="/login" replace />;
  if (error === null)
    return <div className="flex min-h-dvh items-center justify-center">Opening preview…</div>;
  return (
    <div className="flex min-h-dvh flex-col items-center justify-center gap-3">
      <p>Could not open preview link ({error}).</p>
      <Button variant="link" onClick={() => navigate('/login', { replace: true })}>
        Sign in
      </Button>
    </div>
  );
}
