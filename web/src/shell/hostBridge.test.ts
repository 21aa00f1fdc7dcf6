import { describe, expect, it } from 'vitest';
import { createChannel, describeInvokeError, invoke, invokeWithAbort } from './hostBridge';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';

describe('invoke', () => {
  it('passes the command name and camelCase args and resolves with the result', async () => {
    const shell = installFakeShell({ desktop_get_chat_root: () => '/home/u/Quorvel' });
    await expect(invoke('desktop_get_chat_root')).resolves.toBe('/home/u/Quorvel');
    expect(shell.calls).toEqual([{ cmd: 'desktop_get_chat_root', args: {} }]);
  });

  it('rejects with the exact error text of the command', async () => {
    installFakeShell({ desktop_get_chat_messages: rejectWith('chat not found') });
    await expect(invoke('desktop_get_chat_messages', { chatId: 'x' })).rejects.toBe(
      'chat not found',
    );
  });

  it.each([
    { error: new Error('boom'), text: 'boom' },
    { error: 'plain text', text: 'plain text' },
    { error: 42, text: '42' },
  ])('describes a rejection $error as "$text"', ({ error, text }) => {
    expect(describeInvokeError(error)).toBe(text);
  });

  it('fails when no desktop shell is present', async () => {
    await expect(invoke('auth_get_access_token')).rejects.toThrow(/not available/);
  });
});

describe('invokeWithAbort', () => {
  it('rejects at once with an AbortError when the signal is already aborted', async () => {
    const shell = installFakeShell({ kiv_client_http_get: () => ({ status: 200 }) });
    const controller = new AbortController();
    controller.abort();
    await expect(
      invokeWithAbort('kiv_client_http_get', {}, controller.signal),
    ).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.calls).toHaveLength(0);
  });

  it('stops waiting when the signal aborts during the call', async () => {
    const shell = installFakeShell();
    shell.invoke = () => new Promise(() => undefined);
    const controller = new AbortController();
    const pending = invokeWithAbort('kiv_client_http_get', {}, controller.signal);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('resolves normally when not aborted', async () => {
    installFakeShell({ kiv_client_http_get: () => 'ok' });
    await expect(
      invokeWithAbort('kiv_client_http_get', {}, new AbortController().signal),
    ).resolves.toBe('ok');
  });
});

describe('createChannel', () => {
  it('delivers host messages to the callback and serialises as a channel reference', () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const channel = createChannel((message) => seen.push(message));
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
    for (const index of [0, 1, 2]) shell.channels.get(channel.id)?.(index);
    expect(seen).toEqual([0, 1, 2]);
  });
});
