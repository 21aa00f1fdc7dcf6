// The trust screens from the readiness state: the blocked-send banner and its dismissal, and the
// evidence the report lists (development evidence marked, every signature, the known limits).
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ReactNode } from 'react';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { reportTrustFailure, resetConfidentialTrustState } from '@/trust/confidentialReadiness';
import { setTrustFetch } from '@/trust/trustHttp';
import { testSummary } from '@/trust/trustTestSupport';
import { AttestedApiPanel, DESKTOP_DOWNLOAD_PAGE_URL } from './AttestedApiPanel';
import { ConfidentialTrustBanner } from './ConfidentialTrustBanner';
import { ComponentRows, EngineFacts, KnownLimits, SignatureList } from './TrustEvidence';

// The banner polls the maintenance list: nothing leaves this machine.
beforeEach(() => {
  resetConfidentialTrustState();
  setTrustFetch(() => Promise.reject(new TypeError('offline')));
});
afterEach(() => setTrustFetch(null));

const wrapper = ({ children }: { children: ReactNode }) => (
  <LocaleProvider>{children}</LocaleProvider>
);

describe('trust screens', () => {
  it('shows a blocked send with its text until dismissed, and nothing with the mode off', () => {
    const { rerender } = render(<ConfidentialTrustBanner modeEnabled />, {
      wrapper,
    });
    expect(screen.queryByTestId('trust-banner')).toBeNull();
    act(() => {
      reportTrustFailure('Engine trust failed', 'Cached engine trust was revoked.');
    });
    expect(screen.getByTestId('trust-banner')).toHaveAttribute('data-kind', 'blocked');
    expect(screen.getByTestId('trust-banner-text')).toHaveTextContent(
      'Cached engine trust was revoked.',
    );
    rerender(<ConfidentialTrustBanner modeEnabled={false} />);
    expect(screen.queryByTestId('trust-banner')).toBeNull();
    rerender(<ConfidentialTrustBanner modeEnabled />);
    fireEvent.click(screen.getByTestId('trust-banner-dismiss'));
    expect(screen.queryByTestId('trust-banner')).toBeNull();
  });

  it('lists the engine facts, each signature with algorithm and detail, and the limits', () => {
    const summary = testSummary();
    summary.attestation.kivGitSha = '0123456789abcdef0123';
    summary.signatureEvidence.signatures = [
      {
        signer: 'intel',
        status: 'mock_dev',
        algorithm: 'HMAC-SHA-256',
        detail: 'development quote',
      },
      { signer: 'engine', status: 'verified', algorithm: 'Ed25519', detail: 'identity key' },
    ];
    render(
      <>
        <EngineFacts summary={summary} />
        <SignatureList summary={summary} />
        <KnownLimits />
      </>,
      { wrapper },
    );
    const facts = screen.getByTestId('trust-engine-facts');
    expect(facts).toHaveTextContent('engine-1');
    expect(facts).toHaveTextContent('0123456789ab…');
    expect(facts.querySelector('[data-row="trustStatus.reportBrantelVersion"]')).toBeNull();
    const signatures = screen.getByTestId('trust-signatures');
    expect(signatures.querySelectorAll('[data-signer]')).toHaveLength(2);
    expect(signatures).toHaveTextContent('HMAC-SHA-256');
    expect(signatures).toHaveTextContent('identity key');
    expect(screen.getByTestId('trust-mock-note')).toBeInTheDocument();
    expect(signatures.querySelectorAll('[data-ref]')).toHaveLength(6);
    // The footnote counts the links it lists.
    expect(signatures).toHaveTextContent('6 official reference links');
    expect(facts).toHaveTextContent('Development evidence (not hardware-attested)');
    // What the checks prove, and in plain words what they do not.
    const proven = screen.getByTestId('trust-proven');
    expect(proven.querySelectorAll('li')).toHaveLength(4);
    // The challenge's policy relation, as engineChallenge checks it.
    expect(proven).toHaveTextContent(
      'its policy_hash equals the policy id when that id is itself 64 hexadecimal digits, and otherwise the SHA-256',
    );
    const limits = screen.getByTestId('trust-known-limits');
    expect(limits).toHaveTextContent('a relay that keeps the signed header could put in others');
    expect(limits).toHaveTextContent('not bound into the gateway’s hardware report');
    expect(limits.querySelectorAll('li')).toHaveLength(5);
  });

  it('names each component in its release line, in either language', () => {
    const summary = testSummary();
    summary.githubComponentTrust = [
      { component: 'engine', source: 'github', releaseUrl: 'https://example.test/r/1' },
      { component: 'kiv', source: 'manifest_fallback', releaseUrl: '' },
    ];
    render(<ComponentRows summary={summary} />, { wrapper });
    const rows = screen.getByTestId('trust-component-rows');
    expect(rows).not.toHaveTextContent('{{');
    expect(rows.querySelector('[data-component=engine]')).toHaveTextContent(
      'Inference engine on GitHub: Matches GitHub release · View release',
    );
    expect(rows.querySelector('[data-component=kiv]')).toHaveTextContent(
      'KIV on GitHub: Checked against fallback list',
    );
  });

  it('leads a browser to the desktop app and the guide for full verification', () => {
    render(<AttestedApiPanel />, { wrapper });
    const panel = screen.getByTestId('zentora-attestation-settings');
    expect(panel).toHaveTextContent(
      'For full verification, use the desktop app: Download the desktop app · How verification works',
    );
    expect(screen.getByTestId('zentora-attestation-download')).toHaveAttribute(
      'href',
      DESKTOP_DOWNLOAD_PAGE_URL,
    );
    // Before a check runs, the screen-reader line has nothing to say (not the state's code).
    expect(screen.getByTestId('zentora-attestation-phase').textContent).toBe('');
  });
});
