import { describe, expect, it, vi } from 'vitest';
import { createMemoryChatStore } from '@/testing/memoryChatStore';
import { createChatState } from '../state/chatState';
import type { ChatPorts, DraftInfo } from './chatPorts';
import { reloadOpenTranscript } from './transcriptReload';

async function setup() {
  const store = createMemoryChatStore();
  const open = await store.createChat('open');
  const other = await store.createChat('other');
  await store.addMessage(open.id, { role: 'user', content: 'What is new?', timestamp: 1 });
  const state = createChatState();
  const ports = {
    state,
    store: () => store,
    drafts: new Map<string, DraftInfo>(),
    transcript: state.getState().transcript,
    loadSeq: { current: 0 },
    sendPath: () => null,
  } as unknown as ChatPorts;
  state.getState().putActiveId(open.id);
  const getMessages = vi.spyOn(store, 'getMessages');
  const result = async () => {
    await store.addMessage(open.id, {
      role: 'assistant',
      content: '[Scheduled: Digest]\n\nThree new papers.',
      timestamp: 2,
    });
  };
  const shown = () => ports.transcript.get().map((m) => m.content);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { ports, state, open, other, getMessages, result, shown, settle };
}

describe('reloading the open transcript', () => {
  it('shows the stored messages of the open chat, and leaves another chat’s view alone', async () => {
    const t = await setup();
    await t.result();
    reloadOpenTranscript(t.ports, t.other.id);
    await t.settle();
    expect(t.shown()).toEqual([]);
    reloadOpenTranscript(t.ports, t.open.id);
    await t.settle();
    expect(t.shown()).toEqual(['What is new?', '[Scheduled: Digest]\n\nThree new papers.']);
  });

  it('waits while a reply streams into the chat and reads it once after the run', async () => {
    const t = await setup();
    const run = t.state.getState();
    run.publishSending(true);
    run.publishStreaming(t.open.id, 'reply-1');
    await t.result();
    reloadOpenTranscript(t.ports, t.open.id);
    reloadOpenTranscript(t.ports, t.open.id);
    await t.settle();
    expect(t.getMessages).not.toHaveBeenCalled();
    // The run ends as the runner ends it: the streamed chat first, then the sending flag.
    run.publishStreaming(null, null);
    run.publishSending(false);
    await t.settle();
    expect(t.getMessages).toHaveBeenCalledTimes(1);
    expect(t.shown()).toEqual(['What is new?', '[Scheduled: Digest]\n\nThree new papers.']);
  });

  it('does not wait for a reply streaming into another chat', async () => {
    const t = await setup();
    const run = t.state.getState();
    run.publishSending(true);
    run.publishStreaming(t.other.id, 'reply-1');
    await t.result();
    reloadOpenTranscript(t.ports, t.open.id);
    await t.settle();
    expect(t.shown()).toHaveLength(2);
  });
});
