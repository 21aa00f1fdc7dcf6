import { describe, expect, it } from 'vitest';
import { ChatUnauthorizedError } from '@/auth/session';
import { EngineTrustError } from '@/trust/engineTrustRecords';
import { readAssistantMeta } from '../reply/assistantMeta';
import { THINKING_END_MARKER } from '../reply/replyDisplay';
import { createTurnHarness, storedMessages, type EngineStep } from './turnTestHarness';
import { ChatStreamTimeoutError } from './streamWatchdog';

/** The record a failed confidential reply keeps (the harness's trust step names no evidence). */
const recordOf = (transcript: string) => ({
  replyTrust: { route: 'confidential', engineId: 'engine-1', transcript },
});
/** The record of a failure the app wrote: its trust record and the app's own mark. */
const failureOf = (transcript: string) => ({ ...recordOf(transcript), appMessage: 'turn_failure' });
import { ReplyVerificationError } from '@/channel/replyVerification';
import { GuardBlockedError, GuardNotConfiguredError } from '../guard/guardErrors';
import { createToolExecuteContext, type FunctionTool } from '@/search/toolLoop';
import { DEFAULT_SEARCH_SETTINGS } from '@/search/searchSettings';

async function until(condition: () => boolean): Promise<void> {
  while (!condition()) await new Promise((r) => setTimeout(r, 0));
}

const mcpCall = (id: string, path: string) => ({
  id,
  type: 'function' as const,
  function: { name: 'mcp__files__read', arguments: JSON.stringify({ path }) },
});

const MCP_TOOL: FunctionTool = {
  type: 'function',
  function: {
    name: 'mcp__files__read',
    description: 'Read a file',
    parameters: { type: 'object' },
  },
};

describe('one turn, by shape', () => {
  const shapes: {
    name: string;
    scripts: EngineStep[][];
    trustFails?: boolean;
    modelSideTools?: boolean;
    reply: (content: string) => void;
    alert?: string;
    result?: boolean;
  }[] = [
    {
      name: 'plain reply',
      scripts: [[{ delta: 'Hello' }, { delta: 'Hello there.' }]],
      reply: (c) => expect(c).toBe('Hello there.'),
    },
    {
      name: 'reply with thinking',
      scripts: [
        [
          { delta: `Weighing it${THINKING_END_MARKER}` },
          { delta: `Weighing it${THINKING_END_MARKER}Done.` },
        ],
      ],
      reply: (c) => expect(c).toBe(`Weighing it${THINKING_END_MARKER}Done.`.trim()),
    },
    {
      name: 'a tool round, then the answer',
      modelSideTools: true,
      scripts: [[{ toolCalls: [mcpCall('c1', 'notes.txt')] }], [{ delta: 'The notes say hello.' }]],
      reply: (c) => expect(c).toBe('The notes say hello.'),
    },
    {
      name: 'the trust step fails',
      trustFails: true,
      scripts: [],
      reply: (c) =>
        expect(readAssistantMeta(c)).toEqual({
          body: '**Error** — engine not verified',
          meta: failureOf('not_sent'),
        }),
      result: false,
    },
    {
      name: 'the request fails before any text',
      scripts: [[{ fail: new Error('HTTP 503: no_engine') }]],
      reply: (c) =>
        expect(c).toMatch(
          /^\*\*Error\*\* — Chat request failed: HTTP 503: no_engine gateway=127\.0\.0\.1 confidential=yes bearerToken=yes/,
        ),
      alert: 'Chat request failed',
    },
    {
      name: 'the seal gate refuses an engine whose trust changed: nothing sent, the trust text shown',
      scripts: [
        [{ fail: new EngineTrustError('engine_mismatch', 'the trust bundle is for engine b') }],
      ],
      reply: (c) =>
        expect(readAssistantMeta(c)).toEqual({
          body: '**Error** — The gateway answered with the trust of another engine than the one selected. Nothing was sent.',
          meta: failureOf('not_sent'),
        }),
      alert: 'Engine trust verification failed',
    },
    {
      name: 'the request fails after some text: the text is withdrawn, not kept as a cut reply',
      scripts: [
        [{ delta: 'Partial answer that stops with the' }, { fail: new Error('transfer closed') }],
      ],
      reply: (c) => {
        expect(c).toMatch(/^\*\*Error\*\* — Chat request failed: transfer closed/);
        expect(readAssistantMeta(c).meta).toEqual({
          unverifiedText: 'Partial answer that stops with the',
          ...failureOf('failed'),
        });
      },
      alert: 'Chat request failed',
    },
    {
      name: 'an empty reply',
      scripts: [[{ delta: '   ' }]],
      reply: (c) => expect(c).toMatch(/^\*\*Error\*\* — /),
    },
    {
      name: 'a blocked prompt is the block text with its ways out',
      scripts: [
        [
          {
            fail: new GuardBlockedError('prompt', { riskLevel: 'high', categories: ['violence'] }),
          },
        ],
      ],
      reply: (c) => {
        const { body, meta } = readAssistantMeta(c);
        expect(body).toBe(
          '**Blocked** — Your message did not pass the safety policy (high (violence)). Please revise and try again.',
        );
        expect(meta.guardBlock).toMatchObject({
          phase: 'prompt',
          blockedUserText: 'What happened today in the news?',
        });
      },
    },
    {
      name: 'a reply blocked while it streams replaces what was shown',
      scripts: [[{ delta: 'Here is how to' }, { fail: new GuardBlockedError('stream') }]],
      reply: (c) => {
        expect(readAssistantMeta(c).body).toBe(
          '**Blocked** — The model output did not pass the safety policy (Unknown). The reply was stopped.',
        );
        expect(readAssistantMeta(c).meta.guardBlock).toMatchObject({ phase: 'stream' });
      },
    },
    {
      name: 'an unconfigured guard is stored like a block',
      scripts: [[{ fail: new GuardNotConfiguredError() }]],
      reply: (c) =>
        expect(c).toBe(
          'Content guard model is not configured on the server (QUORVEL_GUARD_MODEL).',
        ),
    },
    {
      name: 'an expired session that refreshes',
      scripts: [[{ fail: new ChatUnauthorizedError() }]],
      reply: (c) => expect(c).toMatch(/^\*\*Error\*\* — /),
      alert: 'Chat request failed',
    },
  ];

  it.each(shapes)('$name', async (shape) => {
    const h = createTurnHarness({
      refreshSession: () => Promise.resolve(true),
      searchPlan: async () => ({
        modelSideTools: false,
        researchActive: false,
        tools: shape.modelSideTools ? [MCP_TOOL] : [],
        executeContext: (signal) =>
          createToolExecuteContext({
            settings: { ...DEFAULT_SEARCH_SETTINGS },
            preferClientSearch: false,
            allowPrivateFetch: false,
            research: false,
            signal,
            executeMcpToolCall: async (call) => ({
              tool_call_id: call.id ?? 'call_unknown',
              name: call.function?.name ?? '',
              content: 'hello from notes.txt',
            }),
          }),
      }),
    });
    h.trust.ok = !shape.trustFails;
    h.trust.message = 'engine not verified';
    h.scripts.push(...shape.scripts);
    const result = await h.runner.sendUserMessage('What happened today in the news?');
    expect(result).toBe(shape.result ?? true);
    const messages = await storedMessages(h);
    expect(messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(messages[0]!.content).toBe('What happened today in the news?');
    shape.reply(messages[1]!.content);
    if (shape.alert) expect(h.screen.alerts.map((a) => a.title)).toContain(shape.alert);
    if (shape.modelSideTools) {
      expect(h.requests.map((r) => r.toolChoice)).toEqual(['auto', 'auto']);
      expect(h.requests[1]!.messages.slice(-2)).toMatchObject([
        { role: 'assistant', tool_calls: [{ id: 'c1' }] },
        { role: 'tool', tool_call_id: 'c1', content: 'hello from notes.txt' },
      ]);
    }
    expect(h.runner.isSending).toBe(false);
    expect(h.screen.sendingLog.at(-1)).toBe(false);
  });

  it('creates the draft chat in the store, sends the history with the date line, and titles the chat', async () => {
    const h = createTurnHarness({
      taskModel: async (req) =>
        req.conversationId.startsWith('task-title:')
          ? '"Weather talk."'
          : '{"questions":["Why is it warm?","What about tomorrow?"]}',
    });
    h.screen.openDraft();
    await h.runner.sendUserMessage('How warm is it today?');
    const [chat] = await h.store.listSummaries();
    expect(chat!.id).toBe('draft-1');
    expect(h.screen.active).toBe('draft-1');
    expect(chat!.title).toBe('Weather talk');
    const sent = h.requests[0]!.messages;
    expect(sent).toHaveLength(1);
    expect(String(sent[0]!.content)).toMatch(/^Today's date \(client local\): \d{4}-\d\d-\d\d/);
    expect(String(sent[0]!.content)).toMatch(/\n\n---\n\nHow warm is it today\?$/);
    const reply = (await storedMessages(h))[1]!.content;
    expect(readAssistantMeta(reply).meta.followUpQuestions).toEqual([
      'Why is it warm?',
      'What about tomorrow?',
    ]);
  });

  it('keeps the fallback title when the title request fails', async () => {
    const h = createTurnHarness({ taskModel: async () => Promise.reject(new Error('offline')) });
    h.scripts.push([{ delta: 'Paris is the capital of France.' }]);
    await h.runner.sendUserMessage('What is the capital of France?');
    const [chat] = await h.store.listSummaries();
    expect(chat!.title).toBe('What is the capital of France? · Paris is the capital of France.');
  });

  it('an idle time-out on the local route keeps the partial text with the time-out notice', async () => {
    const h = createTurnHarness({
      idleLimitMs: () => 30,
      route: () => ({ confidential: false, engineId: null }),
    });
    h.scripts.push([{ delta: 'Some text so far' }, { waitForAbort: true }]);
    await h.runner.sendUserMessage('Tell me a long story');
    const reply = (await storedMessages(h))[1]!.content;
    expect(readAssistantMeta(reply).meta).toMatchObject({
      outputTruncated: true,
      truncationReason: 'timeout',
    });
    expect(h.screen.alerts.map((a) => a.title)).toContain('Chat timed out');
  });

  it('an idle time-out before any text stores the time-out error', async () => {
    const h = createTurnHarness({ idleLimitMs: () => 30 });
    h.scripts.push([{ waitForAbort: true }]);
    await h.runner.sendUserMessage('Tell me a long story');
    expect(readAssistantMeta((await storedMessages(h))[1]!.content)).toEqual({
      body: '**Error** — No new tokens for 0s (network or model stalled).',
      meta: { appMessage: 'turn_failure' },
    });
    expect(new ChatStreamTimeoutError(300000).message).toBe(
      'Chat stream idle for 300000 ms (no new tokens)',
    );
  });
});

describe('a confidential reply that did not verify whole', () => {
  const notVerified = '**Error** — The reply did not pass verification and was discarded.';
  const cases: {
    name: string;
    script: EngineStep[];
    content: string | RegExp;
    unverifiedText?: string;
    alertBody: string | RegExp;
  }[] = [
    {
      name: 'a check fails after some frames were shown',
      script: [
        { delta: 'The first verified words' },
        {
          fail: new ReplyVerificationError(
            'chain_mismatch',
            'TranscriptError: frame 1 chain mismatch',
            'The first verified words',
          ),
        },
      ],
      content: notVerified,
      unverifiedText: 'The first verified words',
      alertBody: 'The reply did not pass verification and was discarded.',
    },
    {
      name: 'a check fails before any frame',
      script: [
        {
          fail: new ReplyVerificationError('decrypt_failed', 'frame 0: Error: aead::Error', ''),
        },
      ],
      content: notVerified,
      alertBody: 'The reply did not pass verification and was discarded.',
    },
    {
      name: 'status lines keep coming but no text: the idle limit still runs out',
      script: [
        { delta: 'Words before the keep-alive' },
        ...Array.from({ length: 12 }, () => ({ status: 'thinking', afterMs: 10 })),
        { delta: 'never reached' },
      ],
      content: '**Error** — No new tokens for 0s (network or model stalled).',
      unverifiedText: 'Words before the keep-alive',
      alertBody: /idle timeout/,
    },
  ];

  it.each(cases)('$name', async ({ script, content, unverifiedText, alertBody }) => {
    const logged: string[] = [];
    const h = createTurnHarness({
      idleLimitMs: () => 40,
      log: (line: string) => logged.push(line),
    });
    h.scripts.push(script);
    await h.runner.sendUserMessage('Tell me something');
    const reply = (await storedMessages(h))[1]!.content;
    const { body, meta } = readAssistantMeta(reply);
    if (typeof content === 'string') expect(body).toBe(content);
    else expect(body).toMatch(content);
    expect(meta).toEqual({ ...(unverifiedText ? { unverifiedText } : {}), ...failureOf('failed') });
    const alert = h.screen.alerts.at(-1)!;
    if (typeof alertBody === 'string') expect(alert.body).toBe(alertBody);
    else expect(alert.body).toMatch(alertBody);
    expect(alert.body).not.toMatch(/chain|aead|gateway=|internet|VPN/);
    // The next send on a good engine is answered as usual.
    h.scripts.push([{ delta: 'A good reply.' }]);
    await h.runner.sendUserMessage('Again, please');
    expect((await storedMessages(h))[3]!.content).toBe('A good reply.');
  });

  it('the technical cause goes to the diagnostics log', async () => {
    const logged: string[] = [];
    const h = createTurnHarness({ log: (line: string) => logged.push(line) });
    h.scripts.push([
      {
        fail: new ReplyVerificationError(
          'unsigned_steering',
          'TranscriptError: an unsigned status line after frame 0 gives the finish reason length',
          'x',
        ),
      },
    ]);
    await h.runner.sendUserMessage('Tell me something');
    expect(logged).toContain(
      'reply did not pass verification (unsigned_steering): TranscriptError: an unsigned status line after frame 0 gives the finish reason length',
    );
  });
});

describe('stop', () => {
  it('keeps what streamed, marked as stopped; before any text stores the cancelled text', async () => {
    for (const [steps, expected] of [
      [[{ delta: 'Half of the answer' }, { waitForAbort: true }], 'Half of the answer'],
      [[{ waitForAbort: true }], /^\*\*Error\*\* — /],
    ] as const) {
      const h = createTurnHarness();
      h.scripts.push([...steps]);
      const running = h.runner.sendUserMessage('Write a long essay');
      await until(
        () =>
          h.requests.length > 0 &&
          (steps.length === 1 ||
            h.runner
              .keptMessages(h.screen.active!)
              ?.some((m) => m.content !== '' && m.role === 'assistant') === true),
      );
      h.runner.stopGeneration();
      await running;
      const reply = (await storedMessages(h))[1]!.content;
      if (typeof expected === 'string') {
        expect(readAssistantMeta(reply)).toEqual({
          body: expected,
          meta: { stoppedByUser: true },
        });
      } else expect(reply).toMatch(expected);
      // The chat list does not keep the blank placeholder's empty preview.
      expect(h.screen.listedPreviews.get(h.screen.active!)).toBe(reply.trim().slice(0, 72));
    }
  });
});

describe('the queue', () => {
  it('answers sends made during a turn in the order sent, across chats', async () => {
    const h = createTurnHarness();
    h.scripts.push([{ delta: 'first' }, { waitForAbort: true }]);
    const running = h.runner.sendUserMessage('one');
    await until(() => h.requests.length > 0);
    const firstChat = h.screen.active!;
    await h.runner.sendUserMessage('two');
    h.screen.openDraft();
    await h.runner.sendUserMessage('three');
    await h.runner.sendUserMessage('four');
    expect(h.runner.queuedMessages().map((q) => q.text)).toEqual(['two', 'three', 'four']);
    const [a, b, c] = h.runner.queuedMessages();
    h.runner.moveQueuedUserMessage(a!.id, 'up');
    h.runner.moveQueuedUserMessage(c!.id, 'down');
    expect(h.runner.queuedMessages().map((q) => q.text)).toEqual(['two', 'three', 'four']);
    h.runner.updateQueuedUserMessage(b!.id, '  ');
    expect(h.runner.queuedMessages().map((q) => q.text)).toEqual(['two', 'four']);
    // The running turn ends by failing; the queue goes on.
    h.scripts.push([{ delta: 'answer two' }], [{ delta: 'answer four' }]);
    h.requests.length = 0;
    const controllerAbort = h.runner as unknown as { controller: AbortController };
    controllerAbort.controller.abort(new Error('x'));
    await running;
    // An abort ends the run and clears the queue.
    expect(h.runner.queuedMessages()).toEqual([]);
    expect((await storedMessages(h, firstChat)).map((m) => m.content)).toEqual(['one', 'first']);
  });

  it('works the queue off turn by turn when turns end normally', async () => {
    const h = createTurnHarness();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const order: string[] = [];
    h.env.request = async (input) => {
      const last = String(input.messages.at(-1)!.content).split('---\n\n').at(-1)!;
      order.push(last);
      if (last === 'one') await gate;
      input.onDelta(`re: ${last}.`);
      return { text: `re: ${last}.`, toolCalls: [] };
    };
    const running = h.runner.sendUserMessage('one');
    await until(() => order.length > 0);
    await h.runner.sendUserMessage('two');
    await h.runner.sendUserMessage('three');
    release();
    await running;
    expect(order).toEqual(['one', 'two', 'three']);
    expect((await storedMessages(h)).map((m) => m.content)).toEqual([
      'one',
      're: one.',
      'two',
      're: two.',
      'three',
      're: three.',
    ]);
  });

  it('returns false for an empty send and changes nothing', async () => {
    const h = createTurnHarness();
    expect(await h.runner.sendUserMessage('   ')).toBe(false);
    expect(h.store.chats.size).toBe(0);
  });

  it('a draft that cannot be created shows the alert, keeps the queue and gives the text back', async () => {
    const h = createTurnHarness();
    h.screen.openDraft();
    h.store.failNext.createChat = new Error('disk full');
    expect(await h.runner.sendUserMessage('hello there')).toBe(false);
    expect(h.screen.alerts[0]!.title).toBe('New chat did not save');
    expect(h.screen.drafts.has('draft-1')).toBe(true);
    expect(h.screen.composer).toEqual({ text: 'hello there', attachments: [], unsent: true });
  });

  it.each([
    ['the message write', 'addMessage', 'no space left on device'],
    ['reading the chat before it', 'getMessages', 'chat not found'],
    ['lock', 'addMessage', 'This chat is being written by another Quorvel window'],
    [
      'folder lock',
      'addMessage',
      "This chat's folder cannot be locked, so it is not changed (two windows could overwrite each other's messages): /c: Operation not supported",
    ],
  ] as const)(
    'a send whose %s fails gives its text back, marked as not sent',
    async (_, op, message) => {
      const h = createTurnHarness();
      h.store.failNext[op] = new Error(message);
      expect(await h.runner.sendUserMessage('hello there')).toBe(false);
      expect(h.screen.alerts).toEqual([
        { title: 'Send failed (before or after API)', body: message },
      ]);
      expect(h.screen.composer).toEqual({ text: 'hello there', attachments: [], unsent: true });
      expect(h.runner.isSending).toBe(false);
    },
  );

  it('a copy of the transcript kept by the store is said in an alert, and the send goes on', async () => {
    const h = createTurnHarness();
    const add = h.store.addMessage.bind(h.store);
    const notice = 'Kept the previous transcript as conversation.kept-1.md: it held a note.';
    h.store.addMessage = async (chatId, message) => ({
      ...(await add(chatId, message)),
      ...(message.role === 'user' ? { notice } : {}),
    });
    expect(await h.runner.sendUserMessage('hello there')).toBe(true);
    expect(h.screen.alerts).toEqual([{ title: 'A copy of this chat was kept', body: notice }]);
    expect((await storedMessages(h)).map((m) => m.role)).toEqual(['user', 'assistant']);
  });

  it('a queued send that fails to store gives back its text with the sends queued behind it', async () => {
    const h = createTurnHarness();
    const add = h.store.addMessage.bind(h.store);
    h.store.addMessage = (chatId, message) =>
      message.content.includes('second')
        ? Promise.reject(new Error('no space left on device'))
        : add(chatId, message);
    const sends = [h.runner.sendUserMessage('first'), h.runner.sendUserMessage('second')];
    sends.push(h.runner.sendUserMessage('third'));
    await Promise.all(sends);
    expect((await storedMessages(h)).filter((m) => m.role === 'user').length).toBe(1);
    expect(h.screen.composer).toEqual({ text: 'second\n\nthird', attachments: [], unsent: true });
  });
});

describe('switching chats during a turn', () => {
  it('keeps the live reply for the streamed chat and shows nothing of it in another chat', async () => {
    const h = createTurnHarness();
    h.scripts.push([{ delta: 'Growing reply' }, { waitForAbort: true }]);
    const running = h.runner.sendUserMessage('first chat question');
    await until(
      () =>
        h.runner.keptMessages(h.screen.active!)?.some((m) => m.content === 'Growing reply') ===
        true,
    );
    const streamedChat = h.screen.active!;
    h.screen.shown.clear();
    h.screen.openDraft();
    expect(h.runner.keptMessages(h.screen.active!)).toBeNull();
    expect(h.runner.keptMessages(streamedChat)!.map((m) => m.content)).toEqual([
      'first chat question',
      'Growing reply',
    ]);
    expect(h.screen.shown.has(h.screen.active!)).toBe(false);
    // A send from the other chat waits for the running turn and goes to that chat.
    await h.runner.sendUserMessage('second chat question');
    expect(h.runner.queuedMessages().map((q) => q.text)).toEqual(['second chat question']);
    h.runner.stopGeneration();
    await running;
    expect(h.runner.keptMessages(streamedChat)).toBeNull();
  });
});
