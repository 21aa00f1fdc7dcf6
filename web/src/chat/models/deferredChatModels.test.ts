import { afterEach, describe, expect, it, vi } from 'vitest';
import * as chatModelsModule from './chatModels';
import { ChatModels } from './chatModels';
import {
  DeferredChatModels,
  type ChatModelsCode,
  type ChatModelsOptions,
} from './deferredChatModels';
import { CHAT_MODEL_KEY, LOCAL_CHAT_ENDPOINT_ID_KEY, TASK_MODEL_KEY } from './storedModelChoice';

function options(input: { engine?: string | null; taskModel?: string } = {}): ChatModelsOptions {
  return {
    config: () => (input.taskModel ? { taskModel: input.taskModel } : null),
    locale: () => 'en',
    session: () => null,
    discover: () => Promise.resolve([]),
    listModels: () => Promise.reject(new Error('no server')),
    buildCatalog: () => Promise.resolve([]),
    hasRegionalBase: () => true,
    adoptUserRegion: () => undefined,
    chosenEngine: () => input.engine ?? null,
    chooseEngine: () => undefined,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Model code that arrives when the test says so; calls while it is on its way share it. */
function codeOnCall() {
  const arrivals: ReturnType<typeof deferred<ChatModelsCode>>[] = [];
  let pending: Promise<ChatModelsCode> | null = null;
  const load = vi.fn(() => {
    if (pending) return pending;
    const next = deferred<ChatModelsCode>();
    arrivals.push(next);
    pending = next.promise.catch((error: unknown) => {
      pending = null;
      throw error;
    });
    return pending;
  });
  return { load, loaded: () => null, arrivals };
}

const neverLoads = { load: () => new Promise<ChatModelsCode>(() => undefined), loaded: () => null };

function answers(models: ChatModels | DeferredChatModels) {
  return {
    state: models.state,
    effectiveModel: models.effectiveModel(),
    effectiveEngine: models.effectiveEngine(),
    effectiveTaskModel: models.effectiveTaskModel(),
    localTarget: models.localTarget(),
    endpointKey: models.endpointKey(),
    options: models.options(),
    chosenValue: models.chosenValue(),
    taskOptions: models.taskOptions(),
    taskChosenValue: models.taskChosenValue(),
  };
}

afterEach(() => window.localStorage.clear());

describe('chat models before their code has loaded', () => {
  type Step = (models: ChatModels | DeferredChatModels) => void;
  const cases: {
    name: string;
    stored?: Record<string, string>;
    engine?: string | null;
    taskModel?: string;
    steps?: Step[];
  }[] = [
    { name: 'nothing stored' },
    {
      name: 'stored choices, confidential',
      stored: {
        [CHAT_MODEL_KEY]: JSON.stringify({ confidential: 'acme/chat-1', local: 'llama3' }),
        [TASK_MODEL_KEY]: JSON.stringify({ confidential: 'acme/task-1' }),
        [LOCAL_CHAT_ENDPOINT_ID_KEY]: 'ollama',
      },
      engine: 'engine-a',
    },
    { name: 'the gateway names the task model', taskModel: 'acme/task-2', engine: 'engine-a' },
    {
      name: 'switched to the local mode',
      stored: { [CHAT_MODEL_KEY]: JSON.stringify({ local: 'llama3' }) },
      engine: 'engine-a',
      steps: [(m) => m.setMode('local')],
    },
    {
      name: 'switched to the local mode and back',
      stored: { [CHAT_MODEL_KEY]: JSON.stringify({ confidential: 'acme/chat-1' }) },
      engine: 'engine-a',
      steps: [(m) => m.setMode('local'), (m) => m.setMode('confidential')],
    },
    {
      name: 'the engine choice dropped, another one adopted',
      engine: 'engine-a',
      steps: [(m) => m.adoptChosenEngine(null), (m) => m.adoptChosenEngine('engine-b')],
    },
  ];

  it.each(cases)('answer as the lists do with nothing listed: $name', async (c) => {
    for (const [key, value] of Object.entries(c.stored ?? {}))
      window.localStorage.setItem(key, value);
    const setup = options({ engine: c.engine, taskModel: c.taskModel });
    const early = new DeferredChatModels(setup, neverLoads);
    const lists = new ChatModels(setup);
    for (const step of c.steps ?? []) {
      step(early);
      step(lists);
    }
    await Promise.resolve();
    expect(early.loaded).toBe(false);
    expect(answers(early)).toEqual(answers(lists));
  });
});

describe('chat models once their code arrives', () => {
  it('pass on the calls made before it in order; data loads the code, a refresh waits', async () => {
    const code = codeOnCall();
    const models = new DeferredChatModels(options({ engine: 'engine-a' }), code);
    const seen = vi.fn();
    models.subscribe(seen);

    const refreshed = models.refreshChatModels();
    models.setMode('local');
    expect(code.load).not.toHaveBeenCalled();
    models.setMode('confidential');
    models.setEngines([{ engineId: 'engine-a', models: ['acme/chat-1', 'acme/chat-2'] }]);
    models.selectChatModel({ model: 'acme/chat-2', engineId: 'engine-a' });
    expect(code.load).toHaveBeenCalled();
    expect(models.options()).toEqual([]);

    code.arrivals[0]!.resolve(chatModelsModule);
    await models.load();
    await refreshed;
    expect(models.loaded).toBe(true);
    expect(models.state.mode).toBe('confidential');
    expect(models.effectiveModel()).toBe('acme/chat-2');
    expect(models.options().map((o) => o.model)).toEqual(['acme/chat-1', 'acme/chat-2']);
    expect(seen).toHaveBeenCalled();
  });

  it('say in the picker that the part could not load, and the next call tries again', async () => {
    const code = codeOnCall();
    const models = new DeferredChatModels(options(), code);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    models.setEngines([{ engineId: 'engine-a', models: ['acme/chat-1'] }]);
    code.arrivals[0]!.reject(new Error('offline'));
    await vi.waitFor(() =>
      expect(models.state.error).toBe('This part of the window could not be loaded.'),
    );
    expect(warn).toHaveBeenCalledWith('loading the chat models failed', expect.any(Error));

    const again = models.load();
    code.arrivals[1]!.resolve(chatModelsModule);
    await again;
    expect(models.state.error).toBeNull();
    expect(models.effectiveEngine()).toBe('engine-a');
    expect(models.effectiveModel()).toBe('acme/chat-1');
    warn.mockRestore();
  });
});
