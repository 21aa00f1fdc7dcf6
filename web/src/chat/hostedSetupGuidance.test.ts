import { describe, expect, it } from 'vitest';
import { hostedSetupGuidance, type HostedSetupInput } from './hostedSetupGuidance';

const ready: HostedSetupInput = {
  localRoute: false,
  confidentialModeOn: true,
  trustErrorShown: false,
  trustCheckRunning: false,
  cryptoReady: true,
  needsSignIn: false,
  enginesError: null,
  engines: [{ engineId: 'e1', models: ['gemma-4-31b@quorvel', 'qwen3'] }],
  chosenEngineId: 'e1',
  chosenModel: 'gemma-4-31b',
  trustFresh: true,
};

describe('confidential setup guidance', () => {
  it.each<[string, Partial<HostedSetupInput>, string | null]>([
    ['everything ready', {}, null],
    ['the local route', { localRoute: true, cryptoReady: false }, null],
    ['confidential mode off', { confidentialModeOn: false, cryptoReady: false }, null],
    ['a trust error on screen', { trustErrorShown: true, engines: [] }, null],
    ['a trust check running', { trustCheckRunning: true, engines: [] }, null],
    [
      'crypto still loading (before sign-in)',
      { cryptoReady: false, needsSignIn: true },
      'crypto_loading',
    ],
    ['not signed in', { needsSignIn: true, enginesError: 'HTTP 401' }, 'sign_in'],
    ['engine list failed', { enginesError: 'HTTP 502', engines: [] }, 'engines_error'],
    ['engine list empty', { engines: [] }, 'engines_loading'],
    ['no engine chosen', { chosenEngineId: null }, 'pick_engine'],
    ['chosen engine gone', { chosenEngineId: 'e9' }, 'pick_engine'],
    ['model of another engine', { chosenModel: 'llama3' }, 'pick_model'],
    ['no model chosen yet', { chosenModel: null, trustFresh: false }, 'verify_attestation'],
    ['stale trust', { trustFresh: false }, 'verify_attestation'],
  ])('%s', (_name, patch, kind) => {
    expect(hostedSetupGuidance({ ...ready, ...patch })?.kind ?? null).toBe(kind);
  });

  it('names the keys, tone and settings button of its kind', () => {
    expect(hostedSetupGuidance({ ...ready, enginesError: 'HTTP 502' })).toEqual({
      kind: 'engines_error',
      titleKey: 'confidential.setup.enginesErrorTitle',
      bodyKey: 'confidential.setup.enginesErrorBody',
      tone: 'red',
      openSettings: true,
      detail: 'HTTP 502',
    });
    expect(hostedSetupGuidance({ ...ready, trustFresh: false })).toMatchObject({
      titleKey: 'confidential.setup.verifyTitle',
      bodyKey: 'confidential.setup.verifyBody',
      tone: 'amber',
      openSettings: true,
    });
    expect(hostedSetupGuidance({ ...ready, chosenModel: 'x' })?.openSettings).toBe(false);
  });
});
