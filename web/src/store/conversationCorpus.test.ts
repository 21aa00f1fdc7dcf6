// The shared transcript corpus: the page's reader must read every file to the chat beside it,
// and its writer must give back the files it wrote. The host's reader passes the same corpus.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  chooseMessageFence,
  parseConversationMarkdown,
  renderConversationMarkdown,
  TranscriptError,
} from './conversationMarkdown';

const CORPUS = join(__dirname, '../../../tests/fixtures/conversations');
const files = readdirSync(CORPUS).filter((name) => name.endsWith('.md') && name !== 'README.md');

describe('transcript corpus', () => {
  it('holds host-written, page-written and hand-edited files', () => {
    for (const prefix of ['host-', 'page-', 'edited-']) {
      expect(files.some((f) => f.startsWith(prefix))).toBe(true);
    }
  });

  it.each(files)('%s reads as its chat', (name) => {
    const text = readFileSync(join(CORPUS, name), 'utf8');
    const expected: unknown = JSON.parse(
      readFileSync(join(CORPUS, name.replace(/\.md$/, '.json')), 'utf8'),
    );
    expect(parseConversationMarkdown(text)).toEqual(expected);
  });

  it.each(files.filter((f) => f.startsWith('page-')))('%s is what the page writes', (name) => {
    const text = readFileSync(join(CORPUS, name), 'utf8');
    expect(renderConversationMarkdown(parseConversationMarkdown(text))).toBe(text);
  });
});

describe('transcript reader errors', () => {
  const head = '---\nchatId: x\n---\n\n';
  it.each([
    ['no front matter', 'hello', 'missing YAML frontmatter'],
    ['unclosed front matter', '---\nchatId: x\n', 'missing closing frontmatter ---'],
    [
      'heading without a fence',
      `${head}## user · 6fa459ea-ee8a-4ca4-894e-db77e160355e · 2025-01-01T00:00:00.000Z\n\ntext\n`,
      'invalid message fence',
    ],
    [
      'unclosed fence',
      `${head}## user · 6fa459ea-ee8a-4ca4-894e-db77e160355e · 2025-01-01T00:00:00.000Z\n\n~~~\ntext\n~~~`,
      'unclosed message fence',
    ],
    [
      'bad time',
      `${head}## user · 6fa459ea-ee8a-4ca4-894e-db77e160355e · yesterday\n\n~~~\ntext\n~~~\n`,
      'invalid ISO timestamp: yesterday',
    ],
  ])('%s', (_name, text, message) => {
    expect(() => parseConversationMarkdown(text)).toThrow(new TranscriptError(message));
  });

  it.each([
    ['plain', 'text', '~~~'],
    ['a line of three tildes', 'a\n~~~\nb', '~~~~'],
    ['three and four', '~~~\n~~~~', '~~~~~'],
    ['leading tildes', '  ~~~~ x', '~~~~~'],
  ])('fence for %s', (_name, content, fence) => {
    expect(chooseMessageFence(content)).toBe(fence);
  });
});

describe('transcript write and read', () => {
  const id = '6fa459ea-ee8a-4ca4-894e-db77e160355e';
  // What a data folder does to the text between writing and reading: UTF-8 bytes.
  const throughUtf8 = (text: string) => new TextDecoder().decode(new TextEncoder().encode(text));
  const chat = (title: string, content: string) => ({
    frontmatter: {
      chatId: 'c1',
      title,
      createdAt: '2025-01-01T00:00:00.000Z',
      updatedAt: '2025-01-01T00:00:00.000Z',
    },
    messages: [{ id, role: 'user', content, timestamp: 1735689600000 }],
  });

  it.each([
    ['a body that begins with U+FEFF', 'Notes', '\uFEFFhello'],
    ['a title that begins with U+FEFF', '\uFEFFNotes', 'hello'],
    ['a title with a lone surrogate', 'a\uD800b', 'hello'],
    ['a title with anchors and aliases as text', '&a *b '.repeat(200).trim(), 'R&D *notes*'],
  ])('%s comes back unchanged', (_name, title, content) => {
    const conversation = chat(title, content);
    expect(
      parseConversationMarkdown(throughUtf8(renderConversationMarkdown(conversation))),
    ).toEqual(conversation);
  });

  it.each([
    ['a lone high surrogate', 'a\uD83Db'],
    ['a lone low surrogate', '\uDE00 end'],
  ])('a body with %s is refused, not altered', (_name, content) => {
    expect(() => renderConversationMarkdown(chat('t', content))).toThrow(
      new TranscriptError(`message ${id} holds text that is not valid Unicode`),
    );
  });

  it.each([
    ['anchors', '&a '],
    ['aliases', '*a '],
  ])('a front matter with a long run of %s is refused before the YAML reader', (_name, token) => {
    const text = `---\nchatId: c1\ntitle: ${token.repeat(30000)}\n---\n`;
    expect(() => parseConversationMarkdown(text)).toThrow(
      new TranscriptError('front matter holds too many YAML anchors or aliases'),
    );
  });
});
