// The transcript reader and its front matter against any text: the reader answers a
// conversation or its own TranscriptError, never another exception; and what the writer writes,
// the reader reads back the same (front matter fields, messages in time order, contents).
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { propertyParameters, propertyTimeout } from '@/testing/propertyRuns';
import { normalizeCategoryPath } from './categoryPath';
import type { ChatMessage } from './chatStore';
import {
  parseConversationMarkdown,
  readFrontmatter,
  renderConversationMarkdown,
  TranscriptError,
  type Conversation,
  type ConversationFrontmatter,
} from './conversationMarkdown';

// Any text of whole code points (the writer refuses a body with a lone surrogate; a table test
// in conversationCorpus.test.ts covers that).
const text = (maxLength = 40) => fc.string({ unit: 'binary', maxLength });
const iso = fc
  .integer({ min: Date.UTC(1970, 0, 1), max: Date.UTC(2200, 0, 1) })
  .map((ms) => new Date(ms).toISOString());

const frontmatter: fc.Arbitrary<ConversationFrontmatter> = fc
  .record(
    {
      chatId: fc.uuid(),
      title: text(),
      createdAt: iso,
      updatedAt: iso,
      searchExperience: fc.constantFrom('expert' as const, 'research' as const),
      searchEnabled: fc.constant(false as const),
      categoryPath: fc.array(text(12), { maxLength: 4 }),
      categoryPathManual: fc.constant(true as const),
      categoryAutoAtUserTurns: fc.integer({ min: 1, max: 10_000 }),
      scheduleHub: fc.constant(true as const),
    },
    { requiredKeys: ['chatId', 'title', 'createdAt', 'updatedAt'] },
  )
  .map((fm) => {
    // The writer writes a normal category path and leaves an empty one out.
    const out: ConversationFrontmatter = {
      ...fm,
      categoryPath: normalizeCategoryPath(fm.categoryPath),
    };
    if (out.categoryPath!.length === 0) delete out.categoryPath;
    return out;
  });

const message: fc.Arbitrary<ChatMessage> = fc.record({
  id: fc.uuid(),
  role: fc.constantFrom('user' as const, 'assistant' as const, 'system' as const),
  // The reader removes Unicode white space at a body's ends: the writer is given such bodies.
  content: fc
    .oneof(
      text(200),
      fc.array(fc.oneof(text(20), fc.constant('~~~')), { maxLength: 6 }).map((l) => l.join('\n')),
    )
    .map((c) => c.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '')),
  timestamp: fc.integer({ min: Date.UTC(1970, 0, 1), max: Date.UTC(2200, 0, 1) }),
});

const conversation: fc.Arbitrary<Conversation> = fc.record({
  frontmatter,
  messages: fc.array(message, { maxLength: 6 }),
});

function readsOrRefuses(input: string): void {
  try {
    parseConversationMarkdown(input);
  } catch (error) {
    expect(error).toBeInstanceOf(TranscriptError);
  }
}

describe('transcript reader properties', () => {
  it(
    'reads back what the writer wrote',
    () => {
      fc.assert(
        fc.property(conversation, (written) => {
          const read = parseConversationMarkdown(renderConversationMarkdown(written));
          expect(read.frontmatter).toEqual(written.frontmatter);
          const inOrder = [...written.messages].sort((a, b) => a.timestamp - b.timestamp);
          expect(read.messages).toEqual(inOrder);
        }),
        propertyParameters(),
      );
    },
    propertyTimeout(5),
  );

  it(
    'answers a conversation or its own error for any text',
    () => {
      fc.assert(fc.property(text(400), readsOrRefuses), propertyParameters());
    },
    propertyTimeout(5),
  );

  it(
    'answers a conversation or its own error for a damaged transcript',
    () => {
      const damaged = fc
        .tuple(
          conversation,
          fc.array(fc.tuple(fc.nat(), fc.nat({ max: 8 }), text(6)), { maxLength: 4 }),
        )
        .map(([written, edits]) => {
          let out = renderConversationMarkdown(written);
          for (const [at, cut, insert] of edits) {
            const i = at % (out.length + 1);
            out = out.slice(0, i) + insert + out.slice(i + cut);
          }
          return out;
        });
      fc.assert(fc.property(damaged, readsOrRefuses), propertyParameters());
    },
    propertyTimeout(5),
  );
});

describe('front matter reader properties', () => {
  it(
    'answers front matter or its own error for any YAML text',
    () => {
      fc.assert(
        fc.property(text(200), (yaml) => {
          try {
            readFrontmatter(yaml);
          } catch (error) {
            expect(error).toBeInstanceOf(TranscriptError);
          }
        }),
        propertyParameters(),
      );
    },
    propertyTimeout(5),
  );

  it(
    'reads the stored keys in either spelling',
    () => {
      fc.assert(
        fc.property(fc.uuid(), iso, iso, (chatId, createdAt, updatedAt) => {
          const snake = readFrontmatter(
            `chat_id: ${chatId}\ncreated_at: "${createdAt}"\nupdated_at: "${updatedAt}"\ntitle: t\n`,
          );
          const camel = readFrontmatter(
            `chatId: ${chatId}\ncreatedAt: "${createdAt}"\nupdatedAt: "${updatedAt}"\ntitle: t\n`,
          );
          expect(snake).toEqual(camel);
          expect(camel).toEqual({ chatId, title: 't', createdAt, updatedAt });
        }),
        propertyParameters(),
      );
    },
    propertyTimeout(5),
  );
});
