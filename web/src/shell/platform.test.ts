import { describe, expect, it } from 'vitest';
import {
  clearGuestBrowsingOnHostedWeb,
  isDesktopShell,
  isGuestBrowsing,
  isHostedWeb,
  isNativeApp,
  isNativeMobile,
  nativePlatformName,
  usesHostedWebRoutes,
} from './platform';
import { installFakeShell } from '@/testing/fakeShell';

type Setting = 'browser' | 'bridge' | 'flagOnly' | 'mobile';

function enter(setting: Setting) {
  if (setting === 'bridge') installFakeShell();
  if (setting === 'flagOnly') window.__QUORVEL_DESKTOP__ = true;
  if (setting === 'mobile')
    window.Capacitor = { isNativePlatform: () => true, getPlatform: () => 'android' };
}

describe('platform predicates', () => {
  it.each([
    {
      setting: 'browser',
      desktop: false,
      mobile: false,
      hosted: true,
      app: false,
      hostedRoutes: true,
    },
    {
      setting: 'bridge',
      desktop: true,
      mobile: false,
      hosted: false,
      app: true,
      hostedRoutes: false,
    },
    {
      setting: 'flagOnly',
      desktop: true,
      mobile: false,
      hosted: false,
      app: true,
      hostedRoutes: false,
    },
    {
      setting: 'mobile',
      desktop: false,
      mobile: true,
      hosted: false,
      app: true,
      hostedRoutes: false,
    },
  ] as const)('$setting', ({ setting, desktop, mobile, hosted, app, hostedRoutes }) => {
    enter(setting);
    expect(isDesktopShell()).toBe(desktop);
    expect(isNativeMobile()).toBe(mobile);
    expect(isHostedWeb()).toBe(hosted);
    expect(isNativeApp()).toBe(app);
    expect(usesHostedWebRoutes()).toBe(hostedRoutes);
  });

  it.each([
    { setting: 'bridge', stored: '1', guest: true },
    { setting: 'bridge', stored: 'true', guest: false },
    { setting: 'mobile', stored: '1', guest: true },
    { setting: 'browser', stored: '1', guest: false },
  ] as const)('guest browsing in $setting with "$stored"', ({ setting, stored, guest }) => {
    enter(setting);
    window.localStorage.setItem('quorvel.auth.guestBrowsing', stored);
    expect(isGuestBrowsing()).toBe(guest);
    if (guest) expect(usesHostedWebRoutes()).toBe(false);
  });

  it('clears a stale guest flag only in a plain browser', () => {
    window.localStorage.setItem('quorvel.auth.guestBrowsing', '1');
    clearGuestBrowsingOnHostedWeb();
    expect(window.localStorage.getItem('quorvel.auth.guestBrowsing')).toBeNull();
    installFakeShell();
    window.localStorage.setItem('quorvel.auth.guestBrowsing', '1');
    clearGuestBrowsingOnHostedWeb();
    expect(window.localStorage.getItem('quorvel.auth.guestBrowsing')).toBe('1');
  });

  it('reports the mobile platform name, "web" without a mobile shell', () => {
    expect(nativePlatformName()).toBe('web');
    window.Capacitor = { isNativePlatform: () => true, getPlatform: () => 'ios' };
    expect(nativePlatformName()).toBe('ios');
  });
});
