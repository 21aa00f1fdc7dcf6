import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { MemoryRouter } from '@/shell/routing';
import { installFakeShell } from '@/testing/fakeShell';
import {
  buildCapability,
  createCapabilityProbe,
  getHostedWebCapability,
  type ProbeDependencies,
} from './capabilityProbe';
import { HostedWebGate } from './HostedWebGate';
import { detectInAppBrowser, isGateExemptPath } from './inAppBrowser';
import { bannerFlags } from './useHostedWebCapability';

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).WeixinJSBridge;
});

describe('detectInAppBrowser', () => {
  it.each([
    {
      ua: 'Mozilla/5.0 (Linux; Android 13) MicroMessenger/8.0.40',
      kind: 'wechat',
      browser: 'Chrome',
    },
    {
      ua: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) Telegram',
      kind: 'telegram',
      browser: 'Safari',
    },
    { ua: 'Mozilla/5.0 Discord/1.0', kind: 'discord', browser: 'your browser' },
    { ua: 'Mozilla/5.0 (iPad) [FBAN/FBIOS;FBAV/400.0]', kind: 'facebook', browser: 'Safari' },
    { ua: 'Mozilla/5.0 (Android) Line/13.1.0', kind: 'line', browser: 'Chrome' },
    { ua: 'Mozilla/5.0 LinkedInApp', kind: 'linkedin', browser: 'your browser' },
    { ua: 'Mozilla/5.0 Slack/4.0', kind: 'slack', browser: 'your browser' },
    { ua: 'Mozilla/5.0 (iPhone) Twitter for iPhone', kind: 'twitter', browser: 'Safari' },
    {
      ua: 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120 Safari/537.36',
      kind: null,
      browser: 'your browser',
    },
    { ua: 'Mozilla/5.0 Lineage/1.0', kind: null, browser: 'your browser' },
  ])('$ua → $kind', ({ ua, kind, browser }) => {
    expect(detectInAppBrowser(ua)).toEqual({
      isInApp: kind !== null,
      kind,
      suggestedBrowser: browser,
    });
  });

  it('uses the WeChat bridge global when the user agent says nothing', () => {
    expect(detectInAppBrowser('   ').isInApp).toBe(false);
    (window as unknown as Record<string, unknown>).WeixinJSBridge = {};
    expect(detectInAppBrowser('')).toEqual({
      isInApp: true,
      kind: 'wechat',
      suggestedBrowser: 'your browser',
    });
    expect(detectInAppBrowser('Mozilla/5.0 (Android)')).toEqual({
      isInApp: true,
      kind: 'wechat',
      suggestedBrowser: 'Chrome',
    });
  });

  it.each([
    { path: '/checkout', exempt: true },
    { path: '/checkout/done', exempt: true },
    { path: '/checkoutx', exempt: false },
    { path: '/terms', exempt: true },
    { path: '/privacy', exempt: true },
    { path: '/login', exempt: false },
  ])('exempt path $path → $exempt', ({ path, exempt }) => {
    expect(isGateExemptPath(path)).toBe(exempt);
  });
});

describe('capability', () => {
  it.each([
    { issues: [], ok: true, browserOk: true },
    { issues: ['wasm', 'webcrypto'], ok: false, browserOk: false, ordered: ['webcrypto', 'wasm'] },
    { issues: ['wasm'], ok: false, browserOk: true },
    { issues: ['indexeddb'], ok: false, browserOk: false },
  ] as const)('$issues', ({ issues, ok, browserOk, ...rest }) => {
    const capability = buildCapability([...issues]);
    expect(capability).toMatchObject({ ok, browserOk });
    if ('ordered' in rest) expect(capability.issues).toEqual(rest.ordered);
  });

  it.each([
    {
      name: 'disabled',
      enabled: false,
      c: buildCapability(['indexeddb']),
      hard: false,
      wasm: false,
    },
    { name: 'unknown', enabled: true, c: null, hard: false, wasm: false },
    {
      name: 'browser lacks storage',
      enabled: true,
      c: buildCapability(['indexeddb']),
      hard: true,
      wasm: false,
    },
    {
      name: 'module still starting',
      enabled: true,
      c: buildCapability(['wasm']),
      hard: false,
      wasm: true,
    },
    { name: 'all fine', enabled: true, c: buildCapability([]), hard: false, wasm: false },
  ])('banners: $name', ({ enabled, c, hard, wasm }) => {
    expect(bannerFlags(enabled, c)).toEqual({
      showHardBanner: hard,
      showWasmWarmingBanner: wasm,
      showBanner: hard || wasm,
    });
  });
});

describe('capability probe', () => {
  function deps(overrides: Partial<ProbeDependencies>) {
    const waits: number[] = [];
    const base: ProbeDependencies = {
      hasWebCrypto: () => true,
      probeIndexedDb: () => Promise.resolve(true),
      probeWasm: () => Promise.resolve(true),
      wait: (ms) => {
        waits.push(ms);
        return Promise.resolve();
      },
    };
    return { deps: { ...base, ...overrides }, waits };
  }

  it('probes once and shares the result', async () => {
    const probeIndexedDb = vi.fn(() => Promise.resolve(false));
    const probe = createCapabilityProbe(deps({ probeIndexedDb }).deps);
    const [a, b] = await Promise.all([
      probe.getHostedWebCapability(),
      probe.getHostedWebCapability(),
    ]);
    expect(a).toEqual({ ok: false, browserOk: false, issues: ['indexeddb'] });
    expect(b).toBe(a);
    await probe.getHostedWebCapability();
    expect(probeIndexedDb).toHaveBeenCalledTimes(1);
  });

  it('retries a slow module and publishes success on the second retry', async () => {
    const results = [false, false, true];
    const probeWasm = vi.fn(() => Promise.resolve(results.shift() ?? false));
    const { deps: d, waits } = deps({ probeWasm });
    const probe = createCapabilityProbe(d);
    const seen: unknown[] = [];
    probe.subscribeHostedWebCapability((c) => seen.push(c));
    await probe.getHostedWebCapability();
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    expect(waits).toEqual([2000, 4000]);
    expect(seen[1]).toEqual({ ok: true, browserOk: true, issues: [] });
  });

  it('does not retry when the browser itself lacks a facility', async () => {
    const probeWasm = vi.fn(() => Promise.resolve(false));
    const { deps: d, waits } = deps({ probeWasm, hasWebCrypto: () => false });
    await createCapabilityProbe(d).getHostedWebCapability();
    await Promise.resolve();
    expect(waits).toEqual([]);
  });

  it('stops after three failed retries', async () => {
    const probeWasm = vi.fn(() => Promise.resolve(false));
    const { deps: d, waits } = deps({ probeWasm });
    await createCapabilityProbe(d).getHostedWebCapability();
    await vi.waitFor(() => expect(probeWasm).toHaveBeenCalledTimes(4));
    expect(waits).toEqual([2000, 4000, 8000]);
  });
});

function renderGate(path: string) {
  return render(
    <LocaleProvider>
      <MemoryRouter initialEntries={[path]}>
        <HostedWebGate>
          <p>content</p>
        </HostedWebGate>
      </MemoryRouter>
    </LocaleProvider>,
  );
}

describe('HostedWebGate', () => {
  it('passes children through on the desktop', () => {
    installFakeShell();
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('MicroMessenger');
    renderGate('/');
    expect(screen.getByText('content')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('blocks an in-app browser on the hosted web', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Android) Telegram');
    renderGate('/login');
    expect(
      await screen.findByRole('alert', { name: 'Open in Chrome to use Quorvel' }),
    ).toBeInTheDocument();
    expect(screen.queryByText('content')).toBeNull();
    // Let the page's probe settle inside act.
    await act(() => getHostedWebCapability());
  });

  it('never blocks an exempt path', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Telegram');
    renderGate('/checkout/return');
    expect(screen.getByText('content')).toBeInTheDocument();
  });

  it('shows the hard banner when this browser lacks storage', async () => {
    // jsdom has WebCrypto but no IndexedDB, and the envelope module is not shipped yet.
    renderGate('/login');
    await waitFor(() => expect(screen.getByTestId('capability-banner-hard')).toBeInTheDocument());
    expect(screen.getByText(/Missing: indexeddb/)).toBeInTheDocument();
    expect(screen.getByText('content')).toBeInTheDocument();
  });
});
