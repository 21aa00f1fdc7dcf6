import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import type { ChatContextValue } from '../ChatContext';
import type { PrefillMode } from '../state/useComposerHooks';
import { fakeChat, renderWithChat } from '../testing/fakeChatContext';
import { Composer } from './Composer';

function setup(overrides: Partial<ChatContextValue> = {}) {
  const chat = fakeChat(overrides);
  const view = renderWithChat(chat, <Composer />);
  const input = screen.getByTestId('composer-input') as HTMLTextAreaElement;
  const type = (text: string) => fireEvent.change(input, { target: { value: text } });
  return { chat, view, input, type };
}

describe('composer keys', () => {
  it.each([
    ['plain Enter sends', {}, true],
    ['Shift+Enter keeps the line break', { shiftKey: true }, false],
    ['Enter while the input method composes', { isComposing: true }, false],
    ['Enter with key code 229', { keyCode: 229 }, false],
  ])('%s', async (_name, init, sends) => {
    const { chat, input, type } = setup();
    type('hello there');
    fireEvent.keyDown(input, { key: 'Enter', ...init });
    await act(async () => undefined);
    if (sends) expect(chat.sendUserMessage).toHaveBeenCalledWith('hello there');
    else expect(chat.sendUserMessage).not.toHaveBeenCalled();
  });

  it('does not send during a composition and sends after it ends', async () => {
    const { chat, input, type } = setup();
    type('你好');
    fireEvent.compositionStart(input);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(chat.sendUserMessage).not.toHaveBeenCalled();
    fireEvent.compositionEnd(input);
    fireEvent.keyDown(input, { key: 'Enter' });
    await act(async () => undefined);
    expect(chat.sendUserMessage).toHaveBeenCalledWith('你好');
  });

  it('does nothing for an empty draft', () => {
    const { chat, input, type } = setup();
    type('   ');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(chat.sendUserMessage).not.toHaveBeenCalled();
    expect(screen.getByTestId('composer-send')).toBeDisabled();
  });

  it('queues while a reply streams and empties the draft', async () => {
    const { chat, input, type } = setup({ isSending: true });
    expect(screen.getByTestId('composer-send')).toHaveAccessibleName('Queue message');
    type('next question');
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(input.value).toBe(''));
    expect(chat.sendUserMessage).toHaveBeenCalledWith('next question');
    fireEvent.click(screen.getByTestId('composer-stop'));
    expect(chat.stopGeneration).toHaveBeenCalled();
  });

  it('keeps text typed while the send is being decided, and a refused send keeps the draft', async () => {
    let decide: (took: boolean) => void = () => undefined;
    const sendUserMessage = vi.fn(() => new Promise<boolean>((resolve) => (decide = resolve)));
    const { input, type } = setup({ sendUserMessage });
    type('first');
    fireEvent.keyDown(input, { key: 'Enter' });
    type('first and more');
    await act(async () => decide(true));
    expect(input.value).toBe('first and more');

    type('refused');
    fireEvent.keyDown(input, { key: 'Enter' });
    await act(async () => decide(false));
    expect(input.value).toBe('refused');
  });

  it('the turn clears a draft that still holds what was sent, and nothing else', async () => {
    let clear: (() => void) | null = null;
    let decide: (took: boolean) => void = () => undefined;
    const { input, type } = setup({
      registerComposerClearHandler: (handler) => {
        clear = handler;
      },
      sendUserMessage: () => new Promise<boolean>((resolve) => (decide = resolve)),
    });
    type('sent text');
    fireEvent.keyDown(input, { key: 'Enter' });
    act(() => clear!());
    expect(input.value).toBe('');
    await act(async () => decide(true));
    type('typed later');
    fireEvent.keyDown(input, { key: 'Enter' });
    type('typed later, changed');
    act(() => clear!());
    expect(input.value).toBe('typed later, changed');
  });

  it('prefill replaces the draft', () => {
    let prefill: ((text: string, mode: PrefillMode) => void) | null = null;
    const { input } = setup({
      registerComposerPrefillHandler: (handler) => {
        prefill = handler;
      },
    });
    act(() => prefill!('edit me', 'replace'));
    expect(input.value).toBe('edit me');
  });

  it('a send given back goes before what was typed since, and an unchanged box gets it once', () => {
    let prefill: ((text: string, mode: PrefillMode) => void) | null = null;
    const { input } = setup({
      registerComposerPrefillHandler: (handler) => {
        prefill = handler;
      },
    });
    act(() => prefill!('not sent', 'giveBack'));
    expect(input.value).toBe('not sent');
    act(() => prefill!('not sent', 'giveBack'));
    expect(input.value).toBe('not sent');
    fireEvent.change(input, { target: { value: 'typed since' } });
    act(() => prefill!('not sent either', 'giveBack'));
    expect(input.value).toBe('not sent either\n\ntyped since');
  });
});

describe('dropping on the message box', () => {
  function dataTransfer(types: string[], data: Record<string, string>) {
    return { types, files: [], items: [], getData: (type: string) => data[type] ?? '' };
  }

  it.each([
    ['a file', ['Files'], {}, true],
    ['a local address', ['text/uri-list'], { 'text/uri-list': 'file:///home/amy/notes.txt' }, true],
    [
      'a local address among others',
      ['text/uri-list'],
      { 'text/uri-list': '# x\r\nFILE:///a' },
      true,
    ],
    ['a web address', ['text/uri-list'], { 'text/uri-list': 'https://example.org/' }, false],
    ['plain text', ['text/plain'], { 'text/plain': 'hello' }, false],
  ])('%s: the text box inserts nothing of it (%s)', (_name, types, data, blocked) => {
    const { input } = setup();
    const notPrevented = fireEvent.drop(input, { dataTransfer: dataTransfer(types, data) });
    expect(notPrevented).toBe(!blocked);
  });
});

describe('composer slash commands', () => {
  it.each([
    ['/', { mode: 'quick' }],
    ['/help', { mode: 'quick' }],
    ['/Help how do I export a PDF?', { mode: 'ask', question: 'how do I export a PDF?' }],
    ['/quorvel help skills', { mode: 'ask', question: 'skills' }],
  ])('%j opens the help sheet and empties the draft', (draft, request) => {
    const { chat, input, type } = setup();
    type(draft);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(chat.openHelpSheet).toHaveBeenCalledWith(request);
    expect(chat.sendUserMessage).not.toHaveBeenCalled();
    expect(input.value).toBe('');
  });

  it.each(['/foo', '/x', '/think hello', '/think'])(
    '%j is refused next to the box and the text stays',
    (draft) => {
      const { chat, input, type } = setup();
      type(draft);
      fireEvent.keyDown(input, { key: 'Enter' });
      expect(screen.getByTestId('composer-slash-refusal')).toHaveTextContent(
        'Unknown command. Type / to see the commands.',
      );
      expect(chat.showAlert).not.toHaveBeenCalled();
      expect(chat.sendUserMessage).not.toHaveBeenCalled();
      expect(readDiagnosticsEntries().at(-1)).toMatchObject({ level: 'error', detail: draft });
      expect(input.value).toBe(draft);
      fireEvent.click(screen.getByTestId('composer-send'));
      expect(input.value).toBe(draft);
      type(`${draft}!`);
      expect(screen.queryByTestId('composer-slash-refusal')).toBeNull();
    },
  );

  it('lists the entries and takes the highlighted one with Enter', () => {
    const { input, type } = setup();
    type('/h');
    expect(screen.getAllByTestId('slash-entry').map((e) => e.textContent)).toEqual([
      '/helpOpen the user manual',
      '/help …Ask a question about Quorvel',
    ]);
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(screen.getAllByRole('option')[1]).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(screen.getAllByRole('option')[0]).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(input.value).toBe('/help');
    expect(screen.queryByTestId('slash-list')).toBeNull();
  });

  it('"/" alone lists every command; Enter takes one that waits for a question', () => {
    const { chat, input, type } = setup();
    type('/');
    expect(screen.getAllByTestId('slash-entry').map((e) => e.textContent)).toEqual([
      '/helpOpen the user manual',
      '/help …Ask a question about Quorvel',
      '/quorvel helpAsk Quorvel for help',
    ]);
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(input.value).toBe('/help ');
    expect(chat.openHelpSheet).not.toHaveBeenCalled();
    type('/');
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(input.value).toBe('/help');
  });

  it('"/quorvel" keeps the list open and Tab takes the entry; Escape empties the draft', () => {
    const { chat, input, type } = setup();
    type('/quorvel');
    expect(screen.getByRole('listbox')).toHaveAccessibleName('Slash commands');
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(input.value).toBe('/quorvel help');
    expect(chat.openHelpSheet).not.toHaveBeenCalled();
    type('/t');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(input.value).toBe('');
  });

  it('a line break after /help closes the list', () => {
    const { type } = setup();
    type('/hel\nwhy');
    expect(screen.queryByTestId('slash-list')).toBeNull();
  });

  it('pressing an entry takes it', () => {
    const { input, type } = setup();
    type('/t');
    fireEvent.mouseDown(screen.getByText('/quorvel help'));
    expect(input.value).toBe('/quorvel help');
  });
});
