// Both crypto ports seal only after the trust gate has vouched for the engine asked for: a gate
// that refuses, or one that hands back another engine's trust, leaves nothing sealed or stored.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { testBundle, testSummary } from '@/trust/trustTestSupport';
import { EngineTrustError } from '@/trust/engineTrustRecords';
import {
  setEngineTrustGate,
  type EngineTrustGate,
  type VerifiedEngineTrust,
} from './engineTrustSeam';
import { createHostCryptoPort } from './hostCryptoPort';
import type { EncryptRequestInput, KivCryptoPort } from './kivCryptoPort';
import { createClientProviderCryptoPort, type ClientCryptoProvider } from './wasmCryptoPort';

afterEach(() => setEngineTrustGate(null));

const request: EncryptRequestInput = {
  gatewayBaseUrl: 'http://gw',
  engineId: 'engine-1',
  tlsClientCertSha256: '',
  kid: 'iwll-dqwnlixzo',
  payload: { messages: [] },
  forceTrustRefresh: false,
};

function gateAnswering(answer: () => Promise<VerifiedEngineTrust>) {
  const stored: VerifiedEngineTrust[] = [];
  const gate = {
    requireFreshEngineTrustForEncrypt: async () => {
      const summary = await answer();
      return { summary, verifiedEngine: {} as never, reverified: false };
    },
    loadVerifiedEngineTrust: () => testSummary(),
    storeVerifiedEngineTrust: (summary: VerifiedEngineTrust) => stored.push(summary),
  } as Partial<EngineTrustGate> as EngineTrustGate;
  setEngineTrustGate(gate);
  return stored;
}

type PortMaker = () => { port: KivCryptoPort; sealed: () => number };

const ports: [string, PortMaker][] = [
  [
    'desktop',
    () => {
      const shell = installFakeShell({ kiv_client_encrypt_request: () => ({}) });
      return {
        port: createHostCryptoPort(),
        sealed: () => shell.calls.filter((c) => c.cmd === 'kiv_client_encrypt_request').length,
      };
    },
  ],
  [
    'page envelope client',
    () => {
      const clientEncryptRequest = vi.fn(() => Promise.reject(new Error('sealed')));
      const provider = { mode: 'real', clientEncryptRequest } as unknown as ClientCryptoProvider;
      return {
        port: createClientProviderCryptoPort('wasm', provider),
        sealed: () => clientEncryptRequest.mock.calls.length,
      };
    },
  ],
];

const gates: [string, () => Promise<VerifiedEngineTrust>, string][] = [
  [
    'refuses the engine',
    () => Promise.reject(new EngineTrustError('challenge_mismatch', 'x')),
    'challenge_mismatch',
  ],
  [
    "hands back another engine's trust",
    () => Promise.resolve(testSummary(testBundle({ engine_id: 'engine-2' }))),
    'engine_mismatch',
  ],
];

describe.each(ports)('the %s crypto port', (_kind, make) => {
  it.each(gates)('seals nothing when the gate %s', async (_name, answer, reason) => {
    const stored = gateAnswering(answer);
    const { port, sealed } = make();
    await expect(port.encryptRequest(request)).rejects.toMatchObject({ reason });
    expect(sealed()).toBe(0);
    expect(stored).toEqual([]);
  });
});
