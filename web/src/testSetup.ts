import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach } from 'vitest';
import { preloadFirstUseComponents } from '@/kit/firstUseComponent';
import { loadLocale } from '@/locales/i18n';

// Tests read both catalogues synchronously; the page loads the Chinese one on demand.
await loadLocale('zh-CN');

// Sheets and panels the page loads on first use are loaded before each test, so a test sees a
// dialog open at once as a user on a warm page does. This is the code a test file used to load
// with its imports, which has no time limit: the hooks get the same room under a loaded machine.
const FIRST_USE_PRELOAD_LIMIT_MS = 180_000;
beforeAll(() => preloadFirstUseComponents(), FIRST_USE_PRELOAD_LIMIT_MS);
beforeEach(() => preloadFirstUseComponents(), FIRST_USE_PRELOAD_LIMIT_MS);

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.sessionStorage.clear();
  delete (window as { __QUORVEL_SHELL__?: unknown }).__QUORVEL_SHELL__;
  delete (window as { __QUORVEL_DESKTOP__?: unknown }).__QUORVEL_DESKTOP__;
  delete (window as { Capacitor?: unknown }).Capacitor;
});

// jsdom has no matchMedia; tests that care install their own.
if (typeof window.matchMedia !== 'function') {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      addListener: () => undefined,
      removeListener: () => undefined,
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

// jsdom has no PointerEvent; a MouseEvent with a pointer id is enough for the page's handlers.
if (typeof window.PointerEvent === 'undefined') {
  class PointerEventPolyfill extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
    }
  }
  window.PointerEvent = PointerEventPolyfill as unknown as typeof PointerEvent;
}
