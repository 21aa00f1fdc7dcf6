// Build settings of the confidential channel. Both come from the build environment; the
// signing seed is empty unless a build provides one (the desktop host signs with its own
// seed file and never needs it).

export const DEFAULT_ENVELOPE_KID = 'iwll-dqwnlixzo';
/** The build setting that holds the page's envelope-signing seed (64 hex digits). */
export const SIGNING_SEED_SETTING = 'VITE_QUORVEL_KIV_SIGNING_SEED';

function buildEnv(name: string): string {
  const env = import.meta.env as Record<string, string | undefined>;
  return env[name] ?? '';
}

export function envelopeKid(): string {
  const configured = buildEnv('VITE_QUORVEL_KIV_KID').trim();
  return configured === '' ? DEFAULT_ENVELOPE_KID : configured;
}

export function envelopeSigningSeedSetting(): string {
  return buildEnv(SIGNING_SEED_SETTING);
}
