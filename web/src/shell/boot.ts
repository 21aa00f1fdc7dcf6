// The page's start: what must exist before the first render, then the mount.
import { createElement, StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { lookUpDesktopChatRootAtStart } from '@/chat/desktopChatRoot';
import { getKivCryptoPort } from '@/channel/kivCryptoPort';
import { markNativeMobileRoot } from '@/kit/viewport/viewportKeyboard';
import { loadLocaleFirstScreen, readLocaleFromQuery, resolveLocale } from '@/locales/i18n';
import { installEngineTrustGate } from '@/trust/installEngineTrust';
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import { AppRoot } from './AppRoot';
import { hostStoresSecretsInFiles } from './hostSettings';
import { isDesktopShell, isHostedWeb, isNativeMobile, usesHostedWebRoutes } from './platform';
import { markStart } from './startMarks';

/** The application's title, which the desktop window carries; the page shows the same one. */
export const DESKTOP_WINDOW_TITLE = 'Quorvel — Private AI Chat';

/** Paths whose pages never need the envelope crypto port. */
export function startsCryptoPortEarly(path: string): boolean {
  return !(
    path === '/checkout' ||
    path === '/privacy' ||
    path === '/terms' ||
    path.startsWith('/checkout/')
  );
}

/**
 * The application's own window opens the page's file, `/index.html`, which the routes only send
 * on to the root. Moving the address to the root before the first render draws the first screen
 * in one pass: the redirect cost a commit of nothing and a second render of the whole screen.
 * Same replacement as the redirect: the search and fragment stay, no history entry is added.
 */
export function openAtApplicationRoot(location: Location, history: History): void {
  if (usesHostedWebRoutes() || location.pathname !== '/index.html') return;
  history.replaceState(history.state, '', `/${location.search}${location.hash}`);
}

export function bootPage(doc: Document = document): void {
  markStart('boot');
  openAtApplicationRoot(window.location, window.history);
  installEngineTrustGate();
  if (isDesktopShell()) {
    doc.title = DESKTOP_WINDOW_TITLE;
    lookUpDesktopChatRootAtStart();
    if (hostStoresSecretsInFiles()) {
      logDiagnostic(
        'warn',
        'No keyring answered: sign-in tokens and other secrets are stored in files readable only by this user',
      );
    }
    // The search keys are read from the host while the first screen is drawn; only a turn's
    // search and the settings use them.
    void import('@/search/searchSettings')
      .then((m) => m.loadSearchCredentials())
      .catch((error: unknown) => console.warn('reading the search keys failed', error));
  }
  if (isNativeMobile()) markNativeMobileRoot(doc, window.innerHeight);
  if (isHostedWeb() && startsCryptoPortEarly(window.location.pathname)) void getKivCryptoPort();
  const rootElement = doc.getElementById('root');
  if (!rootElement) throw new Error('Root element #root not found');
  // The first screen shows in its language: that catalogue's first-screen texts are loaded first
  // (on failure the page shows in English rather than not at all).
  const render = () => {
    markStart('render');
    createRoot(rootElement).render(createElement(StrictMode, null, createElement(AppRoot)));
  };
  const firstLocale = readLocaleFromQuery(window.location.search) ?? resolveLocale();
  loadLocaleFirstScreen(firstLocale).then(render, render);
}
