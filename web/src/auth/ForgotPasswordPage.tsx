// "/forgot-password": asks the gateway to send a reset code (texts in English only).
import { useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { errorMessage } from '@/gateway/authErrors';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { requestPasswordReset } from './authClient';
import { contactFields } from './signInPieces';

export function ForgotPasswordPage() {
  const [email, setEmail] = useState('');
  const [phone, setPhone] = useState('');
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState('');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      await requestPasswordReset(contactFields(email, phone));
      setSent(true);
    } catch (failure) {
      setError(errorMessage(failure) || 'Request failed');
    } finally {
      setBusy(false);
    }
  };

  return (
    <AccountPageFrame
      title="Forgot password"
      subtitle="Enter the email or phone on your account. If it exists, we send a 6-digit reset code."
    >
      <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
        <Input
          type="email"
          autoComplete="username"
          placeholder="Email"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <Input
          type="tel"
          autoComplete="tel"
          placeholder="Phone (E.164, optional if email set)"
          value={phone}
          onChange={(event) => setPhone(event.target.value)}
        />
        {sent ? (
          <p className="rounded-md bg-muted p-3 text-sm">
            If an account matches, a reset code was sent. Check your email or SMS.{' '}
            <Link to="/reset-password" className="underline">
              Enter reset code
            </Link>
          </p>
        ) : null}
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <Button type="submit" disabled={busy}>
          {busy ? 'Sending…' : 'Send reset code'}
        </Button>
        <Link to="/login" className="text-center text-sm underline">
          Back to sign in
        </Link>
      </form>
    </AccountPageFrame>
  );
}
