import { beforeEach, describe, expect, it, vi } from 'vitest';
import { translate } from '@/locales/i18n';
import {
  bootstrapHostedConfidentialSession,
  prepareHostedTaskModel,
  type ConfidentialRouteEnvironment,
  type HostedBootstrapEnvironment,
} from './hostedBootstrap';
import { setTaskModelConfidentialDeps } from './hostedTaskModelSlot';
import type { KivCryptoPort } from '@/channel/kivCryptoPort';
import type { ConfidentialEngine } from './turn/confidentialEngine';

vi.mock('./hostedTaskModelSlot', () => ({ setTaskModelConfidentialDeps: vi.fn() }));

const port = { kid: 'k' } as unknown as KivCryptoPort;
const A: ConfidentialEngine = { engineId: 'eng-a', models: ['m-a'] };
const B: ConfidentialEngine = { engineId: 'eng-b', models: ['m-b'] };

interface Case {
  name: string;
  mode?: boolean;
  list?: ConfidentialEngine[] | 'fails';
  chosen?: string | null;
  trust?: { ok: true } | { ok: false; message: string };
  crypto?: KivCryptoPort | null;
  result: { ok: boolean; message?: string };
  checked?: string | null;
}

const cases: Case[] = [
  {
    name: 'confidential mode off: nothing to ready',
    mode: false,
    result: { ok: true },
    checked: null,
  },
  {
    name: 'no engines offered',
    list: [],
    result: { ok: false, message: 'No inference engines are available for your account yet.' },
    checked: null,
  },
  {
    name: 'the engine list cannot be read',
    list: 'fails',
    result: { ok: false, message: 'No inference engines are available for your account yet.' },
    checked: null,
  },
  { name: 'the first engine when none was chosen', result: { ok: true }, checked: 'eng-a' },
  { name: 'the chosen engine', chosen: 'eng-b', result: { ok: true }, checked: 'eng-b' },
  {
    name: 'a chosen engine no longer offered',
    chosen: 'gone',
    result: { ok: true },
    checked: 'eng-a',
  },
  {
    name: 'the trust step fails with its own text',
    trust: { ok: false, message: 'Gateway platform attestation failed.' },
    result: { ok: false, message: 'Gateway platform attestation failed.' },
    checked: 'eng-a',
  },
  {
    name: 'no crypto port',
    crypto: null,
    result: { ok: false, message: translate('en', 'alert.confidentialCryptoBody') },
    checked: 'eng-a',
  },
];

describe('bootstrapHostedConfidentialSession', () => {
  beforeEach(() => vi.mocked(setTaskModelConfidentialDeps).mockClear());

  it.each(cases)('$name', async (c) => {
    const checked: string[] = [];
    const chosen: string[] = [];
    const statuses: string[] = [];
    const env: HostedBootstrapEnvironment = {
      confidentialModeOn: c.mode ?? true,
      source: {
        listEngines: () =>
          c.list === 'fails'
            ? Promise.reject(new Error('offline'))
            : Promise.resolve(c.list ?? [A, B]),
        isEngineTrustReady: () => false,
        ensureEngineTrustForSend: (engineId, options) => {
          checked.push(engineId);
          expect(options.models).toEqual(engineId === 'eng-a' ? ['m-a'] : ['m-b']);
          options.onRetryStatus('Planned downtime');
          return Promise.resolve(c.trust ?? { ok: true });
        },
      },
      chosenEngineId: c.chosen ?? null,
      chooseEngine: (engine) => chosen.push(engine.engineId),
      cryptoPort: () => Promise.resolve(c.crypto === undefined ? port : c.crypto),
      apiBase: 'http://127.0.0.1:1',
      kid: 'kid-1',
      t: (key) => translate('en', key),
    };
    expect(await bootstrapHostedConfidentialSession(env, (s) => statuses.push(s))).toEqual(
      c.result,
    );
    expect(checked).toEqual(c.checked ? [c.checked] : []);
    expect(chosen).toEqual(c.checked ? [c.checked] : []);
    expect(statuses).toEqual(c.checked ? ['Planned downtime'] : []);
    const filled = vi.mocked(setTaskModelConfidentialDeps).mock.calls;
    if (c.result.ok && c.checked) {
      expect(filled).toEqual([
        [
          {
            apiBase: 'http://127.0.0.1:1',
            engineId: c.checked,
            tlsClientCertSha256: '',
            kid: 'kid-1',
            crypto: port,
            engineModels: c.checked === 'eng-a' ? ['m-a'] : ['m-b'],
          },
        ],
      ]);
    } else {
      expect(filled).toEqual([]);
    }
  });
});

describe('prepareHostedTaskModel', () => {
  beforeEach(() => vi.mocked(setTaskModelConfidentialDeps).mockClear());

  it.each([
    { name: 'the engine the chat models chose', list: [A, B], chosen: 'eng-b', checked: 'eng-b' },
    { name: 'the first engine when none was chosen', list: [A, B], chosen: null, checked: 'eng-a' },
    {
      name: 'the first engine when the chosen one is gone',
      list: [A, B],
      chosen: 'gone',
      checked: 'eng-a',
    },
    { name: 'nothing when no engine is offered', list: [], chosen: 'eng-b', checked: null },
  ])('$name', async (c) => {
    const checked: string[] = [];
    const env: ConfidentialRouteEnvironment = {
      source: {
        listEngines: () => Promise.resolve(c.list),
        isEngineTrustReady: () => false,
        ensureEngineTrustForSend: (engineId) => {
          checked.push(engineId);
          return Promise.resolve({ ok: true });
        },
      },
      cryptoPort: () => Promise.resolve(port),
      apiBase: 'http://127.0.0.1:1',
      kid: 'kid-1',
      t: (key) => translate('en', key),
    };
    expect(await prepareHostedTaskModel(env, c.list, c.chosen)).toBe(c.checked !== null);
    expect(checked).toEqual(c.checked ? [c.checked] : []);
    const filled = vi.mocked(setTaskModelConfidentialDeps).mock.calls;
    expect(filled.map(([deps]) => deps?.engineId)).toEqual(c.checked ? [c.checked] : []);
  });
});
