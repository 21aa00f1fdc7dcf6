import { screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import {
  DEVELOPMENT_GATEWAY_ATTRIBUTE,
  DevelopmentGatewayMarker,
} from './DevelopmentGatewayMarker';

const development = {
  apiBase: 'http://127.0.0.1:4100',
  release: false,
  requireLocalQuote: false,
  developmentMockQuoteKey: 'k',
  platformBinariesKeyHex: '',
};

afterEach(() => {
  delete window.__QUORVEL_HOST_SETTINGS__;
});

describe('DevelopmentGatewayMarker', () => {
  it('names the local development gateway and says its engine is not hardware-attested', () => {
    window.__QUORVEL_HOST_SETTINGS__ = development;
    renderWithProviders(<DevelopmentGatewayMarker />);
    expect(screen.getByTestId('development-gateway-marker')).toHaveTextContent(
      'Local development gateway 127.0.0.1:4100 — development engine, not hardware-attested',
    );
  });

  it('gives itself a strip of its own while it shows', () => {
    window.__QUORVEL_HOST_SETTINGS__ = development;
    const { unmount } = renderWithProviders(<DevelopmentGatewayMarker />);
    expect(document.documentElement.hasAttribute(DEVELOPMENT_GATEWAY_ATTRIBUTE)).toBe(true);
    unmount();
    expect(document.documentElement.hasAttribute(DEVELOPMENT_GATEWAY_ATTRIBUTE)).toBe(false);
  });

  it.each([
    ['no host settings', undefined],
    ['a release build', { ...development, release: true }],
    ['a remote gateway', { ...development, apiBase: 'https://gateway.example' }],
  ])('shows nothing for %s', (_name, settings) => {
    window.__QUORVEL_HOST_SETTINGS__ = settings;
    renderWithProviders(<DevelopmentGatewayMarker />);
    expect(screen.queryByTestId('development-gateway-marker')).toBeNull();
    expect(document.documentElement.hasAttribute(DEVELOPMENT_GATEWAY_ATTRIBUTE)).toBe(false);
  });
});
