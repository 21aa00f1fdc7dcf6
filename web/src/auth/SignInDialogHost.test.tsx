import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { MemoryRouter } from '@/shell/routing';
import { AuthContext, type AuthContextValue } from './AuthContext';
import { requestSignIn } from './requestSignIn';
import { SignInDialogHost } from './SignInDialogHost';

// The sign-in dialog that a send opens: closing it puts the interrupted send back, the local
// route takes it over when offered, and a sign-in that does not come from a send touches nothing.
const signedOut = {
  enabled: true,
  required: false,
  signedIn: false,
  canUseApp: false,
  loading: false,
  accessToken: null,
  user: null,
  accountTier: undefined,
} as unknown as AuthContextValue;

function host(withLocal: boolean) {
  const handlers = {
    onResumeSend: vi.fn(),
    onUseLocalInference: withLocal ? vi.fn() : null,
    onGiveUp: vi.fn(),
  };
  render(
    <MemoryRouter>
      <AuthContext.Provider value={signedOut}>
        <LocaleProvider>
          <SignInDialogHost {...handlers} />
        </LocaleProvider>
      </AuthContext.Provider>
    </MemoryRouter>,
  );
  return handlers;
}

const fromSend = {
  message: 'Sign in to send confidential messages.',
  resumeSendOnSuccess: true,
  allowLocalInferenceFallback: true,
};

describe('the sign-in dialog of an interrupted send', () => {
  it.each([
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['Escape', () => fireEvent.keyDown(screen.getByTestId('sign-in-dialog'), { key: 'Escape' })],
  ])('%s puts the send back and closes', async (_name, closeIt) => {
    const handlers = host(true);
    act(() => requestSignIn(fromSend));
    await screen.findByTestId('sign-in-dialog');
    expect(screen.getByText(fromSend.message)).toBeInTheDocument();
    closeIt();
    expect(handlers.onGiveUp).toHaveBeenCalledTimes(1);
    expect(handlers.onResumeSend).not.toHaveBeenCalled();
    expect(screen.queryByTestId('sign-in-dialog')).toBeNull();
  });

  it('"Use local inference instead" hands the send to the local route without putting it back', async () => {
    const handlers = host(true);
    act(() => requestSignIn(fromSend));
    fireEvent.click(await screen.findByRole('button', { name: 'Use local inference instead' }));
    expect(handlers.onUseLocalInference).toHaveBeenCalledTimes(1);
    expect(handlers.onGiveUp).not.toHaveBeenCalled();
    expect(screen.queryByTestId('sign-in-dialog')).toBeNull();
  });

  it('offers no local route when none is available, and a plain sign-in has nothing to put back', async () => {
    const handlers = host(false);
    act(() => requestSignIn(fromSend));
    await screen.findByTestId('sign-in-dialog');
    expect(screen.queryByTestId('sign-in-use-local')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    act(() => requestSignIn({ message: 'Sign in to see your plan.' }));
    await screen.findByTestId('sign-in-dialog');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(handlers.onGiveUp).toHaveBeenCalledTimes(1);
  });
});
