import { describe, expect, it } from 'vitest';
import {
  cleanCitationMarkers,
  readAssistantMeta,
  withAssistantMeta,
  withSourceCatalog,
} from './assistantMeta';
import { THINKING_END_MARKER } from './replyDisplay';
import {
  assistantAnswerText,
  historyAnswerText,
  isErrorReply,
  splitStoredThinking,
  usableAnswerText,
} from './storedReply';

describe('thinking split', () => {
  it.each([
    [
      'thinking, marker and answer',
      `I think.${THINKING_END_MARKER}The answer.`,
      { thinking: 'I think.', answer: 'The answer.' },
    ],
    [
      'a marker with one line feed on each side',
      'T\n<!-- quorvel:thinking-end -->\nA',
      { thinking: 'T', answer: 'A' },
    ],
    [
      'a marker inside fenced code is not the split',
      `T${THINKING_END_MARKER}A\n\`\`\`\nx${THINKING_END_MARKER}y\n\`\`\``,
      { thinking: 'T', answer: `A\n\`\`\`\nx${THINKING_END_MARKER}y\n\`\`\`` },
    ],
    [
      'tags and marker, the tag part first',
      `<think>tag</think>mark${THINKING_END_MARKER}A`,
      { thinking: 'tag\n\nmark', answer: 'A' },
    ],
    [
      'carriage returns',
      'T\r\n\r\n<!-- quorvel:thinking-end -->\r\n\r\nA',
      { thinking: 'T', answer: 'A' },
    ],
    ['no thinking', 'Just an answer', null],
  ])('%s', (_name, content, expected) => {
    expect(splitStoredThinking(content)).toEqual(expected);
  });
});

describe('metadata comment', () => {
  it('round-trips with its fields in order and the count with the catalog', () => {
    const catalog = [
      { title: 'B', url: 'https://b', index: 2 },
      { title: 'A', url: 'https://a', index: 1 },
    ];
    const written = withAssistantMeta('Answer [1] and [2].', {
      followUpQuestions: ['q1'],
      sourceCatalog: catalog,
      outputTruncated: true,
      truncationReason: 'length',
    });
    expect(written).toBe(
      `Answer [1] and [2].\n\n<!-- quorvel-meta: ${JSON.stringify({
        sourceCatalog: catalog,
        sourcesProvidedCount: 2,
        followUpQuestions: ['q1'],
        outputTruncated: true,
        truncationReason: 'length',
      })} -->\n`,
    );
    expect(readAssistantMeta(written)).toEqual({
      body: 'Answer [1] and [2].',
      meta: {
        sourceCatalog: [catalog[1], catalog[0]],
        sourcesProvidedCount: 2,
        followUpQuestions: ['q1'],
        outputTruncated: true,
        truncationReason: 'length',
      },
    });
  });

  it.each([
    ['only a truncation reason writes no comment', { truncationReason: 'length' as const }, 'Body'],
    ['only a continued-from title writes no comment', { continuedFromTitle: 'T' }, 'Body'],
    [
      'truncated with its reason writes both',
      { outputTruncated: true as const, truncationReason: 'timeout' as const },
      'Body\n\n<!-- quorvel-meta: {"outputTruncated":true,"truncationReason":"timeout"} -->\n',
    ],
  ])('%s', (_name, patch, expected) => {
    expect(withAssistantMeta('Body', patch)).toBe(expected);
  });

  it('writes seven follow-up questions and reads back the first six non-blank ones', () => {
    const questions = ['a', ' ', 'b', 'c', 'd', 'e', 'f', 'g'];
    const written = withAssistantMeta('x', { followUpQuestions: questions });
    expect(written).toContain(JSON.stringify(questions));
    expect(readAssistantMeta(written).meta.followUpQuestions).toEqual([
      'a',
      'b',
      'c',
      'd',
      'e',
      'f',
    ]);
  });

  it('a comment that does not parse is removed and gives no metadata', () => {
    expect(readAssistantMeta('Body\n\n<!-- quorvel-meta: {"a": nope} -->\n')).toEqual({
      body: 'Body',
      meta: {},
    });
  });

  it('reads the older sources name as the catalog', () => {
    const content = `x\n\n<!-- quorvel-meta: ${JSON.stringify({ sources: [{ title: 't', url: 'u' }], sourcesProvidedCount: 9 })} -->`;
    expect(readAssistantMeta(content).meta).toEqual({
      sourceCatalog: [{ title: 't', url: 'u' }],
      sourcesProvidedCount: 1,
    });
  });

  it('merges a patch into the stored fields', () => {
    const first = withAssistantMeta('x', { followUpQuestions: ['q'], continuedFromChatId: ' c1 ' });
    const second = withAssistantMeta(first, { outputTruncated: true });
    expect(readAssistantMeta(second).meta).toEqual({
      followUpQuestions: ['q'],
      outputTruncated: true,
      continuedFromChatId: 'c1',
    });
  });

  it('builds the catalog from search hits', () => {
    const content = withSourceCatalog('See [2].', [
      { url: ' https://two ', title: '', refIndex: 2 },
      { url: 'https://one', title: 'One', refIndex: 1 },
      { url: 'https://one', title: 'Dup', refIndex: 3 },
      { url: ' ', title: 'blank' },
    ]);
    expect(readAssistantMeta(content).meta.sourceCatalog).toEqual([
      { title: 'One', url: 'https://one', index: 1 },
      { title: 'https://two', url: 'https://two', index: 2 },
    ]);
  });
});

describe('citation markers and source lists', () => {
  const catalog = [
    { title: 'a', url: 'u1', index: 1 },
    { title: 'b', url: 'u2', index: 2 },
  ];
  it.each([
    ['a marker with an unknown number keeps the known ones', 'A [1, 3] b.', 'A [1] b.'],
    ['an unknown marker goes', 'A [3] b.', 'A b.'],
    ['a known marker stays', 'A [2].', 'A [2].'],
    ['a link text is left alone', 'See [1](https://x) [9](y).', 'See [1](https://x) [9](y).'],
    ['a bracketed UUID goes', 'A [0f8fad5b-d9cb-469f-a165-70867728950e] b', 'A b'],
  ])('%s', (_name, text, expected) => {
    expect(cleanCitationMarkers(text, catalog)).toBe(expected);
  });

  it('without a catalog every marker goes', () => {
    expect(cleanCitationMarkers('A [1] b [2;3].', [])).toBe('A b.');
  });

  it('code keeps every character while the prose around it is tidied', () => {
    const code = '```python\ndef f(a):\n    return a[1]  # first\n\n\n\ng = [2]\n```\n';
    const text = `Use  it [1]:\n\n${code}\nThen call \`f(xs)[0]\`  [3] .`;
    expect(cleanCitationMarkers(text, [])).toBe(`Use it:\n\n${code}\nThen call \`f(xs)[0]\`.`);
    expect(withAssistantMeta(text, { followUpQuestions: ['q'] })).toContain(code);
  });

  it('reads an answer without its trailing web sources list', () => {
    const content =
      'The answer.\n\n### Web sources\n[1] One — https://one\n[2] Two - https://two\n';
    expect(readAssistantMeta(content).body).toBe('The answer.');
  });
});

describe('answer texts', () => {
  const guard = `**Error** — blocked\n\n<!-- quorvel-meta: ${JSON.stringify({ guardBlock: { phase: 'prompt' } })} -->\n`;
  it.each([
    ['an error reply', '**Error** — HTTP 500', true, null],
    ['a guard block', guard, false, null],
    ['thinking and answer', `T${THINKING_END_MARKER}A`, false, 'A'],
    ['only think tags', '<think>t</think>', false, null],
  ])('%s', (_name, content, error, usable) => {
    expect(isErrorReply(content)).toBe(error);
    expect(usableAnswerText(content)).toBe(usable);
  });

  it('the history answer falls back to the body', () => {
    expect(historyAnswerText(`T${THINKING_END_MARKER}`)).toBe(`T${THINKING_END_MARKER}`.trimEnd());
    expect(assistantAnswerText('<think>t</think> rest ')).toBe('rest');
  });
});
