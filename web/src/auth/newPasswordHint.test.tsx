// The registration form says why its button stays disabled while the password is too short.
import { fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { overrideBuildSettingsForTests } from '@/gateway/buildSettings';
import { Route, Routes } from '@/shell/routing';
import { installFakeShell } from '@/testing/fakeShell';
import { installFakeGateway, json, tokenCommands } from '@/testing/fakeGateway';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { RegisterPage } from './RegisterPage';
import { resetTokenMemoryForTests } from './tokenStorage';

afterEach(() => {
  resetTokenMemoryForTests();
  overrideBuildSettingsForTests(null);
  vi.unstubAllGlobals();
});

describe('a new password shorter than the minimum', () => {
  it.each([
    ['en', 'Password (8+ characters)', 'Password must be at least 8 characters.'],
    ['zh-CN', '密码（至少 8 个字符）', '密码至少需要 8 个字符。'],
  ])('in %s is explained under the field until it is long enough', async (locale, field, hint) => {
    window.localStorage.setItem('quorvel.locale', locale);
    installFakeShell(tokenCommands().handlers);
    overrideBuildSettingsForTests({ apiBase: 'http://127.0.0.1:8787' });
    installFakeGateway({ 'GET /api/auth/config': () => json({}) });
    renderWithProviders(
      <Routes>
        <Route path="/register" element={<RegisterPage />} />
      </Routes>,
      { path: '/register' },
    );
    const password = await screen.findByLabelText(field);
    expect(screen.queryByText(hint)).toBeNull();

    fireEvent.change(password, { target: { value: 'short' } });
    expect(screen.getByText(hint)).toBeInTheDocument();
    expect(password).toHaveAccessibleDescription(hint);
    expect(document.getElementById('register-submit')).toBeDisabled();

    fireEvent.change(password, { target: { value: 'long enough' } });
    expect(screen.queryByText(hint)).toBeNull();
  });
});
