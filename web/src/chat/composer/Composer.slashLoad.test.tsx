// The slash commands come with the composer's mounted controls, after the first screen: a
// command sent before they are there waits for them and then runs; the list shows once they are.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { fakeChat, renderWithChat } from '../testing/fakeChatContext';
import { Composer } from './Composer';

const scriptLoad = vi.hoisted(() => ({ release: null as null | (() => void) }));

vi.mock('./composerMountsAfterFirstScreen', async () => {
  const { loadOnFirstUse } = await import('@/kit/sharedFunctions');
  let loaded: unknown = null;
  const load = loadOnFirstUse(async () => {
    await new Promise<void>((resolve) => (scriptLoad.release = resolve));
    loaded = await vi.importActual('./composerMounts');
    return loaded;
  });
  return { composerMountsCode: { load, loaded: () => loaded } };
});

describe('slash commands before their script', () => {
  it('/help sent before the script waits for it and opens the help; the list follows', async () => {
    const chat = fakeChat();
    renderWithChat(chat, <Composer />);
    const input = screen.getByTestId('composer-input') as HTMLTextAreaElement;
    fireEvent.change(input, { target: { value: '/help' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(chat.openHelpSheet).not.toHaveBeenCalled();
    expect(chat.sendUserMessage).not.toHaveBeenCalled();
    await waitFor(() => expect(scriptLoad.release).not.toBeNull());
    await act(async () => scriptLoad.release?.());
    await waitFor(() => expect(chat.openHelpSheet).toHaveBeenCalledWith({ mode: 'quick' }), {
      timeout: 10_000,
    });
    expect(chat.sendUserMessage).not.toHaveBeenCalled();

    fireEvent.change(input, { target: { value: '/he' } });
    expect(screen.getByText('Open the user manual')).toBeInTheDocument();
  });
});
