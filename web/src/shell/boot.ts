// The page's start: what must exist before the first render, then the mount.
import { createElement, StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { getKivCryptoPort } from '@/chat/kivCryptoPort';
import { markNativeMobileRoot } from '@/kit/viewport/viewportKeyboard';
import { AppRoot } from './AppRoot';
import { isHostedWeb, isNativeMobile } from './platform';

/** Paths whose pages never need the envelope crypto port. */
export function startsCryptoPortEarly(path: string): boolean {
  return !(
    path === '/checkout' ||
    path === '/privacy' ||
    path === '/terms' ||
    path.startsWith('/checkout/')
  );
}

export function bootPage(doc: Document = document): void {
  if (isNativeMobile()) markNativeMobileRoot(doc, window.innerHeight);
  if (isHostedWeb() && startsCryptoPortEarly(window.location.pathname)) void getKivCryptoPort();
  const rootElement = doc.getElementById('root');
  if (!rootElement) throw new Error('Root element #root not found');
  createRoot(rootElement).render(createElement(StrictMode, null, createElement(AppRoot)));
}
