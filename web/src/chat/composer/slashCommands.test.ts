import { describe, expect, it } from 'vitest';
import {
  filterSlashEntries,
  isCompleteSlashCommand,
  isSlashListOpen,
  parseSlashCommand,
} from './slashCommands';

describe('slash commands', () => {
  it.each([
    ['plain text', 'hello', null],
    ['"/" alone', '/', { kind: 'empty' }],
    ['"/" with spaces', '  /   ', { kind: 'empty' }],
    ['/help alone', '/help', { kind: 'help', question: '' }],
    [
      '/HELP in capitals with a question',
      '/HELP How do I export?',
      { kind: 'help', question: 'How do I export?' },
    ],
    ['/? with a question', '/?  what   is  this', { kind: 'help', question: 'what is this' }],
    ['/quorvel help with a question', '/quorvel help skills', { kind: 'help', question: 'skills' }],
    [
      '/quorvel with another word',
      '/quorvel explain vaults',
      { kind: 'quorvel', question: 'vaults' },
    ],
    ['/quorvel alone', '/quorvel', { kind: 'unknown' }],
    ['unknown word', '/foo bar', { kind: 'unknown' }],
  ])('parses %s', (_name, draft, expected) => {
    expect(parseSlashCommand(draft)).toEqual(expected);
  });

  it.each([
    ['/', true],
    ['/help', true],
    ['/help a question', true],
    ['/quorvel help', true],
    ['/quorvel', false],
    ['/h', false],
    ['/foo', false],
  ])('%s is complete: %s', (draft, complete) => {
    expect(isCompleteSlashCommand(draft)).toBe(complete);
  });

  it.each([
    ['/h', true],
    ['/quorvel', true],
    ['/help', false],
    ['/', true],
    [' / ', true],
    ['/h\nmore', false],
    ['hello', false],
  ])('the list for %j is open: %s', (draft, open) => {
    expect(isSlashListOpen(draft)).toBe(open);
  });

  it.each([
    ['/', ['/help', '/help ', '/quorvel help']],
    ['/h', ['/help', '/help ']],
    ['/H', ['/help', '/help ']],
    ['/hx', ['/help', '/help ', '/quorvel help']],
    ['/?x', ['/help', '/help ', '/quorvel help']],
    ['/t', ['/quorvel help']],
    ['/quorvel', ['/quorvel help']],
    ['/help ', ['/help ']],
    ['/x', []],
    ['/think hello', []],
    ['/h what now', []],
  ])('offers for %j: %j', (draft, texts) => {
    expect(filterSlashEntries(draft).map((entry) => entry.text)).toEqual(texts);
  });
});
