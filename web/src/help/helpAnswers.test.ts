import { describe, expect, it, vi } from 'vitest';
import {
  buildHelpMessages,
  defaultHelpRouteDeps,
  EXCERPT_BODY_CHARS,
  HOSTED_TASK_MODEL_UNAVAILABLE,
  searchManualSections,
  streamHelpFromManual,
  type HelpRouteDeps,
} from './helpAnswers';
import type { HelpArticleSection } from './helpManual';

const section = (id: string, fileId: string, title: string, body: string): HelpArticleSection => ({
  id,
  fileId,
  title,
  locale: 'en',
  headings: [title],
  body,
});

const SECTIONS = [
  section('a', 'getting-started', 'Welcome', 'Start a chat from the sidebar.'),
  section('b', 'skills', 'Skills', 'A skill is a saved instruction.'),
  section('c', 'export', 'Export', 'Export a chat as PDF or Markdown.'),
  section(
    'd',
    'confidential-mode',
    'Confidential mode',
    'Each chat is encrypted and sealed end to end.',
  ),
  section('e', 'export-two', 'Export again', 'Export a chat as PDF.'),
];

describe('manual search', () => {
  it.each([
    ['an empty question keeps manual order', '  ', ['a', 'b', 'c', 'd', 'e']],
    ['stop words alone score nothing', 'how do I', ['a', 'b', 'c', 'd', 'e']],
    ['terms count once per section, equal scores keep manual order', 'export PDF?', ['c', 'e']],
    [
      'privacy questions rank the confidential file first',
      'Is my chat private?',
      ['d', 'a', 'c', 'e'],
    ],
    ['skill questions rank the skills file first', 'skill', ['b']],
  ])('%s', (_name, question, ids) => {
    expect(searchManualSections(question, 'en', 5, SECTIONS).map((s) => s.id)).toEqual(ids);
  });

  it('a Chinese question without spaces is one term, and the first sections stand in', () => {
    const chinese = SECTIONS.map((s) => ({ ...s, locale: 'zh-CN' as const }));
    expect(searchManualSections('如何导出聊天记录', 'zh-CN', 2, chinese).map((s) => s.id)).toEqual([
      'a',
      'b',
    ]);
  });

  it('the real manual answers "Is my chat private?" from the confidential-mode file', () => {
    const [first] = searchManualSections('Is my chat private?', 'en', 6);
    expect(first?.fileId).toBe('confidential-mode');
  });
});

describe('help prompt', () => {
  it('grounds the question in at most six excerpts of at most 2000 characters', () => {
    const [system, user] = buildHelpMessages('How do I export a PDF?', 'en');
    expect(user).toEqual({ role: 'user', content: 'How do I export a PDF?' });
    const text = system!.content as string;
    expect(text).toContain('\n\n---\nManual excerpts:\n\n### Excerpt 1: ');
    expect(text.match(/^### Excerpt \d+: .+ \([a-z-]+\)$/gm)?.length).toBeLessThanOrEqual(6);
    for (const body of text.split(/^### Excerpt .*$/m).slice(1))
      expect(body.trim().length).toBeLessThanOrEqual(EXCERPT_BODY_CHARS);
  });

  it('uses the Chinese instruction for zh-CN', () => {
    const [system] = buildHelpMessages('怎么用', 'zh-CN');
    expect(system!.content).toMatch(/^你是 Quorvel/);
  });
});

function deps(overrides: Partial<HelpRouteDeps> = {}): HelpRouteDeps {
  return { ...defaultHelpRouteDeps, log: vi.fn(), ...overrides };
}

describe('streamHelpFromManual', () => {
  const base = { locale: 'en', baseUrl: 'http://127.0.0.1:1', taskModel: 'task' } as const;

  it.each([
    ['en', 'Add a question after /help, e.g. /help How do I export a PDF?'],
    ['zh-CN', '请在 /help 后输入你的问题，例如：/help 如何导出 PDF？'],
  ])('an empty question hands over the %s hint', async (locale, hint) => {
    const onDelta = vi.fn();
    const streamHosted = vi.fn();
    await streamHelpFromManual(
      { ...base, locale, question: ' ', transport: 'hosted', onDelta },
      deps({ streamHosted }),
    );
    expect(onDelta).toHaveBeenCalledWith(hint);
    expect(streamHosted).not.toHaveBeenCalled();
  });

  it('streams over the confidential route, and fails plainly without it', async () => {
    const onDelta = vi.fn();
    const streamHosted = vi.fn(async (request: { onDelta: (t: string) => void }) => {
      request.onDelta('Open');
      request.onDelta('Open Settings');
      return true;
    });
    await streamHelpFromManual(
      { ...base, question: 'settings?', transport: 'hosted', onDelta },
      deps({ streamHosted }),
    );
    expect(onDelta.mock.calls.map((c) => c[0])).toEqual(['Open', 'Open Settings']);

    const log = vi.fn();
    await expect(
      streamHelpFromManual(
        { ...base, question: 'settings?', transport: 'hosted', onDelta },
        deps({ streamHosted: async () => false, log }),
      ),
    ).rejects.toThrow(HOSTED_TASK_MODEL_UNAVAILABLE);
    expect(log).toHaveBeenCalledWith('streamHelpFromManual failed', HOSTED_TASK_MODEL_UNAVAILABLE);
  });

  it('streams from the local server, preferring it, and aborts after its time limit', async () => {
    let fire: () => void = () => undefined;
    const cleared = vi.fn();
    const streamLocal = vi.fn(
      (request: { signal: AbortSignal; preferLocal: boolean; baseUrl: string }) =>
        new Promise<void>((_, reject) => {
          expect(request.preferLocal).toBe(true);
          expect(request.baseUrl).toBe('http://127.0.0.1:1');
          request.signal.addEventListener('abort', () =>
            reject(new DOMException('aborted', 'AbortError')),
          );
        }),
    );
    const log = vi.fn();
    const running = streamHelpFromManual(
      { ...base, question: 'why?', transport: 'local', onDelta: vi.fn() },
      deps({
        streamLocal,
        log,
        timers: {
          setTimeout: (fn) => {
            fire = fn;
            return 1;
          },
          clearTimeout: cleared,
        },
      }),
    );
    fire();
    await expect(running).rejects.toThrow('aborted');
    expect(log).not.toHaveBeenCalled();
    expect(cleared).toHaveBeenCalledWith(1);
  });
});
