// The passkey nudge's place in the application frame. Its code loads only once a sign-in on a
// device that can show passkeys has left the nudge pending.
import { firstUseComponent } from '@/kit/firstUseComponent';
import { useAuth } from './AuthContext';
import { isPasskeyNudgePending, passkeyUiEnabled } from './passkeyNudgePending';

const PasskeyNudge = firstUseComponent<{ pending: boolean }>(
  () => import('./PasskeyNudge').then((m) => m.PasskeyNudge),
  { shownWhen: (props) => props.pending },
);

export function PasskeyNudgeHost() {
  // Read again whenever the session changes: a sign-in is what leaves the nudge pending.
  const { user } = useAuth();
  return <PasskeyNudge pending={!!user && isPasskeyNudgePending() && passkeyUiEnabled()} />;
}
