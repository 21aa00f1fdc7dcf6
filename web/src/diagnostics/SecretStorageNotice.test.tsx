import { screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { DiagnosticsSheet } from './DiagnosticsSheet';

afterEach(() => {
  delete window.__QUORVEL_HOST_SETTINGS__;
  window.localStorage.clear();
});

describe('the diagnostics sheet says where secrets are kept', () => {
  it.each([
    ['en', 'files', 'stored in files readable only by you'],
    ['en', 'keyring', 'stored in this computer’s keyring'],
    ['zh-CN', 'files', '保存在仅您可读的文件中'],
    ['zh-CN', 'keyring', '保存在此电脑的密钥环中'],
  ] as const)('in %s, with secrets in %s: "%s"', async (locale, secretStorage, shown) => {
    window.localStorage.setItem('quorvel.locale', locale);
    window.__QUORVEL_HOST_SETTINGS__ = { secretStorage };
    renderWithProviders(<DiagnosticsSheet open onOpenChange={() => undefined} />);
    const line = await screen.findByTestId('diagnostics-secret-storage');
    expect(line).toHaveTextContent(shown);
    expect(line.dataset.storage).toBe(secretStorage);
  });

  it.each([undefined, 'elsewhere', true])(
    'says nothing when the host named no storage it knows (%s)',
    async (secretStorage) => {
      window.__QUORVEL_HOST_SETTINGS__ = { secretStorage };
      renderWithProviders(<DiagnosticsSheet open onOpenChange={() => undefined} />);
      await screen.findByTestId('diagnostics-sheet');
      expect(screen.queryByTestId('diagnostics-secret-storage')).toBeNull();
    },
  );
});
