import { describe, expect, it, vi } from 'vitest';
import { readDiagnosticsEntries } from '@/diagnostics/diagnosticsLog';
import { createChatState, seedChatState } from './chatState';
import { forwardActions } from './ChatStateContext';
import { alertsOfChat } from './alertsSlice';

describe('chat state store', () => {
  it('gives every alert its own id, also after one before it was dismissed', () => {
    const store = createChatState();
    const { showErrorAlert, dropAlert } = store.getState();
    showErrorAlert('first');
    showErrorAlert('second', 'why');
    dropAlert(store.getState().alerts[0]!.id);
    showErrorAlert('third');
    const { alerts } = store.getState();
    expect(alerts.map((a) => a.title)).toEqual(['second', 'third']);
    expect(new Set(alerts.map((a) => a.id)).size).toBe(2);
    expect(alerts[0]).toMatchObject({ body: 'why' });
  });

  it("keeps a chat's alerts with it: a new chat opens without them, going back shows them", () => {
    const store = createChatState();
    const shown = () => alertsOfChat(store.getState().alerts, store.getState().activeId);
    store.getState().putActiveId('chat-a');
    store.getState().showErrorAlert('Chat request failed', 'HTTP 502');
    expect(shown().map((a) => a.title)).toEqual(['Chat request failed']);
    store.getState().putActiveId('draft-b');
    expect(shown()).toEqual([]);
    store.getState().showErrorAlert('Search could not run');
    expect(shown().map((a) => a.title)).toEqual(['Search could not run']);
    store.getState().putActiveId('chat-a');
    expect(shown().map((a) => a.title)).toEqual(['Chat request failed']);
  });

  it("drops only a network fault's alerts once the gateway answers again", () => {
    const store = createChatState();
    const { showErrorAlert, dropNetworkAlerts } = store.getState();
    showErrorAlert('Could not reach the gateway', 'no reply arrived', true);
    showErrorAlert('Chat request failed', 'HTTP 400');
    showErrorAlert('Connection dropped', 'before the reply finished', true);
    dropNetworkAlerts();
    expect(store.getState().alerts.map((a) => a.title)).toEqual(['Chat request failed']);
  });

  it('records every alert in the diagnostics log at level error, text and all', () => {
    window.localStorage.clear();
    const { showErrorAlert } = createChatState().getState();
    showErrorAlert('Load failed');
    showErrorAlert('Chat request failed', 'HTTP 502');
    expect(readDiagnosticsEntries()).toMatchObject([
      { level: 'error', message: 'Load failed' },
      { level: 'error', message: 'Chat request failed', detail: 'HTTP 502' },
    ]);
    expect(readDiagnosticsEntries()[0]).not.toHaveProperty('detail');
  });

  it('tells a subscriber of one field nothing when another field changes', () => {
    const store = createChatState();
    const seen = vi.fn();
    let last = store.getState().isSending;
    store.subscribe((state) => {
      if (state.isSending !== last) seen(state.isSending);
      last = state.isSending;
    });
    store.getState().publishStatus('Searching…');
    store.getState().publishStreaming('chat-1', 'reply-1');
    expect(seen).not.toHaveBeenCalled();
    store.getState().publishSending(true);
    expect(seen).toHaveBeenCalledWith(true);
  });

  it('seeds plain fields only, leaving the mutators and unknown keys alone', () => {
    const store = createChatState();
    const showErrorAlert = store.getState().showErrorAlert;
    seedChatState(store, {
      isSending: true,
      sendStatus: 'Writing a reply…',
      showErrorAlert: () => undefined,
      notAField: 1,
      queuedUserMessages: undefined,
    });
    const state = store.getState() as unknown as Record<string, unknown>;
    expect(state).toMatchObject({ isSending: true, sendStatus: 'Writing a reply…' });
    expect(state.showErrorAlert).toBe(showErrorAlert);
    expect(state.notAField).toBeUndefined();
    expect(state.queuedUserMessages).toEqual([]);
  });
});

describe('forwardActions', () => {
  it('keeps one function per operation that calls the newest handler', () => {
    let current = { label: 'x', send: (text: string) => `old ${text}` };
    const actions = forwardActions(() => current);
    const send = actions.send;
    current = { label: 'y', send: (text: string) => `new ${text}` };
    expect(actions.send).toBe(send);
    expect(send('hi')).toBe('new hi');
    expect('label' in actions).toBe(false);
  });
});
