import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { translate } from '@/locales/i18n';
import { linkFetchNoticeText } from '@/search/ComposerLinkFetch';
import { linkFetchSession } from '@/search/linkFetchSession';
import { extractMessageLinks, MAX_MESSAGE_LINKS } from '@/search/messageLinks';
import { pngImage } from '@/testing/documentFixtures';
import { startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import type { VisionChoice } from '../turnContext';
import { userMessageExtras } from '../userMeta/userMessageExtras';
import { fetchLinks } from './steps/fetchLinks';
import { createTurnHarness, storedMessages } from './turnTestHarness';

// Links in a sent message, read from a real page server on loopback. Pages are addressed as
// http://pages.example (port 80, which the page's fetch rule allows) and reach the server
// through this transport.
let pages: LoopbackServer;
const SITE = 'http://pages.example';
const viaLoopback: typeof fetch = (input, init) =>
  fetch(String(input).replace(SITE, pages.url), init);

beforeAll(async () => {
  pages = await startLoopbackServer({
    'GET /tides': (_r, res) =>
      res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>High water at Brest: 12:04</p>'),
    'GET /empty': (_r, res) => res.writeHead(200, { 'Content-Type': 'text/plain' }).end('  '),
    'GET /chart.png': (_r, res) =>
      res.writeHead(200, { 'Content-Type': 'image/png' }).end(Buffer.from(pngImage(20, 10))),
  });
});
afterAll(() => pages.close());
beforeEach(() => {
  linkFetchSession.reset();
  // The page's picture decoder; the test pictures are small enough to go as they are.
  vi.stubGlobal('createImageBitmap', () => Promise.resolve({ width: 20, height: 10, close() {} }));
});
afterEach(() => vi.unstubAllGlobals());

/** The notice above the composer, as the user reads it. */
function noticeShown() {
  const { notice } = linkFetchSession.get();
  return notice ? linkFetchNoticeText(notice, (key, params) => translate('en', key, params)) : null;
}

describe('finding the links of a message', () => {
  it.each([
    [
      'trailing punctuation is not part of the link',
      'see https://a.example/x.',
      ['https://a.example/x'],
    ],
    [
      'each link once, in order',
      'http://b.example https://a.example http://b.example',
      ['http://b.example', 'https://a.example'],
    ],
    ['other schemes are not fetched', 'ftp://a.example file:///etc/passwd javascript:alert(1)', []],
    [
      'a link naming an attached file is left to the attachment',
      'https://a.example/report.pdf',
      [],
    ],
  ])('%s', (_name, text, links) => {
    expect(extractMessageLinks(text, ['Report.pdf'])).toEqual(links);
  });

  it(`reads at most ${MAX_MESSAGE_LINKS} links`, () => {
    const text = Array.from({ length: 8 }, (_, i) => `https://a.example/${i}`).join(' ');
    expect(extractMessageLinks(text)).toHaveLength(MAX_MESSAGE_LINKS);
  });
});

describe('a message with links', () => {
  const rows = [
    {
      name: 'a page is read into the request and its chip says how much',
      text: `When is high water? ${SITE}/tides`,
      fetches: [{ status: 'ok', charCount: 'High water at Brest: 12:04'.length }],
      alert: null,
      context: 'High water at Brest: 12:04',
    },
    {
      name: 'a missing page is told, and the message still goes',
      text: `Summarise ${SITE}/gone please`,
      fetches: [{ status: 'failed', error: 'http_404' }],
      alert: {
        title: 'Could not fetch linked documents',
        body: `${SITE}/gone — Page not found (404)`,
      },
      context: null,
    },
    {
      name: 'some failed: the notice counts them and the rest is read',
      text: `${SITE}/tides ${SITE}/empty https://www.youtube.com/watch?v=1`,
      fetches: [
        { status: 'ok' },
        { status: 'failed', error: 'empty_content' },
        { status: 'failed', error: 'video_not_supported' },
      ],
      alert: {
        title: '2 linked document(s) could not be fetched',
        body:
          `${SITE}/empty — No readable text was found at this URL\n` +
          'https://www.youtube.com/watch?v=1 — Video links are not supported yet',
      },
      context: 'High water at Brest: 12:04',
    },
    {
      name: 'a private address is not read',
      text: 'http://127.0.0.1/admin',
      fetches: [{ status: 'failed', error: 'url_not_allowed' }],
      alert: { title: 'Could not fetch linked documents' },
      context: null,
    },
  ];

  it.each(rows)('$name', async (row) => {
    const h = createTurnHarness({ pageTransport: viaLoopback });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    h.scripts.push([{ delta: 'Noted.' }]);
    expect(await h.runner.sendUserMessage(row.text)).toBe(true);

    const stored = await storedMessages(h);
    const user = stored.find((m) => m.role === 'user')!;
    expect(userMessageExtras(user.content).urlFetches).toEqual(
      row.fetches.map((f) => expect.objectContaining(f)),
    );
    expect(stored.at(-1)!.content).toMatch(/^Noted\./);
    expect(h.screen.alerts).toEqual([]);
    if (row.alert) expect(noticeShown()).toEqual(expect.objectContaining(row.alert));
    else expect(noticeShown()).toBeNull();
    expect(linkFetchSession.get().progress).toEqual([]);
    const sent = JSON.stringify(h.requests[0]!.messages);
    if (row.context) expect(sent).toContain(row.context);
    else expect(sent).not.toContain('# Fetched page');
  });

  it('shows the chips as fetching before the pages are in', async () => {
    const h = createTurnHarness({ pageTransport: viaLoopback });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    h.scripts.push([{ delta: 'Noted.' }]);
    const chipStates: string[] = [];
    const show = h.screen.showMessages.bind(h.screen);
    h.screen.showMessages = (chatId, messages, urgent) => {
      const user = messages.find((m) => m.role === 'user');
      const fetches = user ? userMessageExtras(user.content).urlFetches : [];
      if (fetches.length > 0 && chipStates.at(-1) !== fetches[0]!.status)
        chipStates.push(fetches[0]!.status);
      show(chatId, messages, urgent);
    };
    await h.runner.sendUserMessage(`${SITE}/tides`);
    expect(chipStates).toEqual(['fetching', 'ok']);
  });

  it.each<{ choice: VisionChoice; images: number; reply: RegExp }>([
    { choice: 'send_with_images', images: 1, reply: /^Noted\./ },
    { choice: 'text_only', images: 0, reply: /^Noted\./ },
    { choice: 'cancel', images: -1, reply: /^$/ },
  ])('a linked picture goes through the vision decision: $choice', async (row) => {
    const asked: number[] = [];
    const h = createTurnHarness({
      pageTransport: viaLoopback,
      decideVision: (count) => {
        asked.push(count);
        return Promise.resolve(row.choice);
      },
    });
    await h.store.createChat('c1');
    h.screen.active = 'c1';
    h.scripts.push([{ delta: 'Noted.' }], [{ delta: 'Next.' }]);
    const sent = await h.runner.sendUserMessage(`What does ${SITE}/chart.png show?`);
    expect(asked).toEqual([1]);
    const stored = await storedMessages(h);
    if (row.images < 0) {
      // Nothing was sent: no trace in the chat, the text is back in the composer.
      expect(sent).toBe(false);
      expect(stored).toEqual([]);
      expect(h.requests).toHaveLength(0);
      expect(h.screen.alerts).toEqual([]);
      expect(h.screen.composer).toEqual({
        text: `What does ${SITE}/chart.png show?`,
        attachments: [],
      });
      return;
    }
    expect(userMessageExtras(stored[0]!.content).urlFetches).toEqual([
      expect.objectContaining({ status: 'ok' }),
    ]);
    expect(stored.at(-1)!.content).toMatch(row.reply);
    const last = h.requests[0]!.messages.at(-1)!;
    expect(last.images ?? []).toHaveLength(row.images);
    if (row.images > 0) {
      expect(last.images![0]).toEqual({
        base64: expect.stringMatching(/^iVBOR/),
        mediaType: 'image/png',
      });
      expect(String(last.content)).toContain(`URL: ${SITE}/chart.png`);
    }
  });

  it('leaves the links to the model when it can fetch pages itself', async () => {
    pages.requests.length = 0;
    const result = await fetchLinks({
      modelSideTools: true,
      entry: { text: `${SITE}/tides`, pendingAttachments: [] },
    } as never);
    expect(result).toBeUndefined();
    expect(pages.requests).toHaveLength(0);
  });
});
