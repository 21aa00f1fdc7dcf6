import { LegalPage } from './LegalPage';

export function PrivacyPage() {
  return (
    <LegalPage title="Privacy Policy" updated="2026-06-11">
      <p>
        Quorvel processes the identifiers of your account, the chat content you send through the
        gateway, and operational logs needed to run the service. Where your traffic is routed is
        decided by the region chosen when your account is verified.
      </p>
      <p>
        Hosted inference runs in encrypted envelopes: your requests are sealed on your device and
        only attested confidential engines can decrypt them.
      </p>
      <h3 className="font-semibold">Sign-in and sessions</h3>
      <p>
        We keep session records with the client address and user agent so you can review and end
        your sessions. Passwords and one-time codes are never logged. Failed sign-ins are not logged
        with identifiers; rate limiting keeps only coarse network prefixes.
      </p>
      <h3 className="font-semibold">Operational logs</h3>
      <p>
        Operational logs carry internal user ids only, never message bodies or envelope contents.
      </p>
      <h3 className="font-semibold">China content moderation (when enabled)</h3>
      <p>Where content moderation is required, only minimal compliance records are kept.</p>
      <p>
        Records are kept only as long as needed for these purposes. To ask for a copy or for
        deletion of your data, contact support from the account you signed up with.
      </p>
    </LegalPage>
  );
}
