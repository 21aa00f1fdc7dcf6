import { LegalPage } from './LegalPage';

export function TermsPage() {
  return (
    <LegalPage title="Terms of Service" updated="2026-05-29">
      <p>
        Use Quorvel lawfully and keep your credentials secure; you are responsible for activity
        under your account.
      </p>
      <p>
        Requests are subject to rate limits, and accounts that abuse the service may be suspended.
      </p>
      <p>
        The confidential features are offered as a beta and may change or be unavailable at times.
      </p>
    </LegalPage>
  );
}
