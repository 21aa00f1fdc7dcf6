// Sending a registration and what follows it: the verification page when the gateway asks for
// one, else signing in with the new account.
import { AuthRequestError, errorMessage, formatRegistrationError } from '@/gateway/authErrors';
import type { LocaleContextValue } from '@/locales/LocaleContext';
import type { NavigateFunction } from '@/shell/routing';
import type { AuthContextValue } from './AuthContext';
import { needsVerification } from './registrationRules';
import { goToVerification } from './signInPieces';

export interface RegistrationSubmit {
  record: Record<string, unknown>;
  username: string;
  password: string;
  email: string;
  auth: Pick<AuthContextValue, 'register' | 'login'>;
  navigate: NavigateFunction;
  t: LocaleContextValue['t'];
  /** Runs once the gateway accepted the registration. */
  onRegistered?: () => void;
  /** Runs after signing in when no verification is needed. */
  onSignedIn: () => void;
}

/** Sends the registration; resolves with an error text to show, or null. */
export async function submitRegistration(submit: RegistrationSubmit): Promise<string | null> {
  const emailPart = submit.email ? { email: submit.email } : {};
  try {
    const answer = await submit.auth.register(submit.record);
    submit.onRegistered?.();
    if (needsVerification(answer)) {
      goToVerification(submit.navigate, {
        userId: answer.userId ?? '',
        ...emailPart,
        fromRegister: true,
        orgApplicationPending: answer.orgApplicationPending === true,
      });
      return null;
    }
    await submit.auth.login({ username: submit.username, password: submit.password });
    submit.onSignedIn();
    return null;
  } catch (failure) {
    if (
      failure instanceof AuthRequestError &&
      failure.message === 'verification_required' &&
      failure.userId
    ) {
      goToVerification(submit.navigate, {
        userId: failure.userId,
        ...emailPart,
        fromRegister: true,
      });
      return null;
    }
    return formatRegistrationError(errorMessage(failure) || 'Registration failed', submit.t);
  }
}
