// The browser's chat store on Chromium's own IndexedDB (the unit tests use fake-indexeddb): the
// store's module and its neighbours are bundled with esbuild and loaded into a page of the
// preview's origin, so the database lives where the hosted page keeps its own.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { assert } from './harness.mjs';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const ENTRY = `
export { WebChatStore, WebChatDatabase, WEB_CHAT_DB_NAME, DAY_MS } from './src/store/webChatStore';
export { MarkdownChatStore } from './src/store/markdownChatStore';
export { importWebChatsToMarkdown } from './src/store/mobileChatRoot';
export { MemoryMarkdownVolume } from './src/vault/markdownVolume';
export { default as Dexie } from 'dexie';
`;

let bundled;
async function storeBundle() {
  bundled ??= build({
    stdin: { contents: ENTRY, resolveDir: webDir, loader: 'ts' },
    bundle: true,
    write: false,
    format: 'iife',
    globalName: 'StoreProbe',
    platform: 'browser',
    target: 'es2022',
    tsconfig: path.join(webDir, 'tsconfig.json'),
    logLevel: 'silent',
  }).then((result) => result.outputFiles[0].text);
  return bundled;
}

/**
 * A page of the preview's origin with the store modules as `window.StoreProbe`; the bundle is
 * served from that origin, as the page's own scripts are (its content policy allows no other).
 */
async function storePage(page, env) {
  const url = `${env.origin}/store-probe.js`;
  const body = await storeBundle();
  await page.route(url, (route) =>
    route.fulfill({ status: 200, contentType: 'text/javascript', body }),
  );
  await page.goto(`${env.origin}/index.html`);
  await page.addScriptTag({ url });
}

const A = 'aaaaaaaa-0000-4000-8000-000000000001';
const B = 'bbbbbbbb-0000-4000-8000-000000000002';

export const cases = [
  [
    'web store: chats and messages last across store objects in the real IndexedDB',
    async (page, env) => {
      await storePage(page, env);
      const result = await page.evaluate(
        async ({ A, B }) => {
          const { WebChatStore, DAY_MS, Dexie } = window.StoreProbe;
          const name = `probe_${Date.now()}`;
          let now = 1_000_000;
          const make = () =>
            new WebChatStore({ retentionMs: 7 * DAY_MS, now: () => now, databaseName: name });
          const first = make();
          await first.createChat(A);
          now += 10;
          await first.createChat(B);
          now += 10;
          await first.touchChatMeta(A, 'Kyoto trip');
          const ids = ['m1', 'm2', 'm3'];
          for (const [i, id] of ids.entries()) {
            await first.addMessage(A, {
              id,
              role: i % 2 ? 'assistant' : 'user',
              content: `text ${i}`,
              timestamp: 100 + i,
            });
          }
          await first.setChatCategoryPath(A, ['Travel', 'Japan'], { manual: true });
          await first.deleteMessageRange(A, 'm2', 'm3');
          first.close();

          const second = make();
          const list = await second.listSummaries();
          const messages = await second.getMessages(A);
          now += 8 * DAY_MS;
          await second.pruneExpired();
          const afterPrune = await second.listSummaries();
          second.close();
          const databases = (await indexedDB.databases()).filter((d) => d.name === name);
          await Dexie.delete(name);
          return { list, messages, afterPrune, databases };
        },
        { A, B },
      );
      const kyoto = result.list.find((s) => s.id === A);
      assert(result.list.length === 2 && result.list[0].id === A, JSON.stringify(result.list));
      assert(kyoto.title === 'Kyoto trip' && kyoto.preview === 'text 0', JSON.stringify(kyoto));
      assert(
        JSON.stringify(kyoto.categoryPath) === '["Travel","Japan"]' &&
          kyoto.categoryPathManual === true,
        JSON.stringify(kyoto),
      );
      assert(result.messages.map((m) => m.id).join() === 'm1', JSON.stringify(result.messages));
      assert(result.afterPrune.length === 0, JSON.stringify(result.afterPrune));
      assert(
        result.databases.length === 1 && result.databases[0].version === 30,
        JSON.stringify(result.databases),
      );
    },
  ],
  [
    'web store: a database written by an older page version opens, and its chats move into a markdown root',
    async (page, env) => {
      await storePage(page, env);
      const result = await page.evaluate(
        async ({ A, M }) => {
          const {
            WebChatStore,
            WebChatDatabase,
            Dexie,
            MemoryMarkdownVolume,
            MarkdownChatStore,
            importWebChatsToMarkdown,
          } = window.StoreProbe;
          const name = `probe_old_${Date.now()}`;
          const old = new Dexie(name);
          old
            .version(1)
            .stores({ chats: 'id, updatedAt, expiresAt', messages: 'id, chatId, timestamp' });
          await old.table('chats').put({
            id: A,
            title: 'Old chat',
            createdAt: 1,
            updatedAt: 2,
            expiresAt: 9e15,
            scheduledStateJson: '',
          });
          await old
            .table('messages')
            .put({ id: M, chatId: A, role: 'user', content: 'kept', timestamp: 5 });
          old.close();

          const store = new WebChatStore({ retentionMs: 1000, databaseName: name });
          const listed = await store.listSummaries();
          store.close();

          const volume = new MemoryMarkdownVolume();
          const moved = await importWebChatsToMarkdown(volume, new WebChatDatabase(name));
          const markdown = await new MarkdownChatStore(volume).listSummaries();
          const left = (await indexedDB.databases()).some((d) => d.name === name);
          return { listed, moved, markdown, left, files: [...volume.files.keys()] };
        },
        { A, M: B },
      );
      assert(
        result.listed.length === 1 && result.listed[0].preview === 'kept',
        JSON.stringify(result.listed),
      );
      assert(result.moved === 1 && !result.left, JSON.stringify(result));
      assert(
        result.markdown.length === 1 &&
          result.markdown[0].title === 'Old chat' &&
          result.markdown[0].preview === 'kept',
        JSON.stringify(result.markdown),
      );
      assert(
        result.files.includes('chats/old-chat--aaaaaa/conversation.md'),
        JSON.stringify(result.files),
      );
    },
  ],
];
