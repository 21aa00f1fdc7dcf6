// The hosted page against a gateway whose replies are bent on the way: each reply row of the
// tampering proxy's case table runs in a fresh chat, and the user must end up with what the row
// expects (on the screen and in the browser's chat store); the next send is answered as usual.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { assert } from './harness.mjs';
import { signIn, useDevelopmentSettings } from './hosted.e2e.mjs';

const tools = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  '../../tools/tamper-proxy/lib',
);
const { CASES, CHAT_PATH } = await import(pathToFileURL(path.join(tools, 'cases.js')).href);
const { isNetworkFault, problemsAfter, problemsWithGoodReply } = await import(
  pathToFileURL(path.join(tools, 'expectations.js')).href
);

/** The stored content of a message, read from the page's own IndexedDB chat store. */
function storedContent(page, messageId) {
  return page.evaluate(
    (id) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('quorvel_web_v3');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction('messages').objectStore('messages').get(id);
          get.onsuccess = () => {
            open.result.close();
            resolve(get.result?.content ?? '');
          };
          get.onerror = () => reject(get.error);
        };
      }),
    messageId,
  );
}

/** Sends `text`, waits for the turn to end, and gathers what the user has of its reply. */
async function send(page, text, index, keepAlerts = false) {
  await page.getByTestId('composer-input').fill(text);
  await page.getByTestId('composer-send').click();
  const reply = page.getByTestId('chat-message').nth(index);
  await reply.waitFor();
  await page.locator('[data-testid="chat-message"][data-streaming="true"]').waitFor({
    state: 'detached',
    timeout: 90_000,
  });
  await page.getByTestId('composer-stop').waitFor({ state: 'detached', timeout: 90_000 });
  const messageId = await reply.getAttribute('data-message-id');
  const alerts = await page.getByTestId('chat-alert').allTextContents();
  if (!keepAlerts)
    for (const close of await page.getByTestId('chat-alert').getByRole('button').all())
      await close.click();
  const banners = await page
    .locator('[data-testid="trust-banner"], [data-testid="trust-status-badge"]')
    .allTextContents();
  const body = reply.getByTestId('chat-message-body');
  return {
    body: await body.textContent(),
    drawn: await body.evaluate((el) =>
      [...el.querySelectorAll(':is(h1,h2,h3,h4,h5,h6,a,img,strong,b,em)')].map((node) => ({
        tag: node.tagName,
        text: node.textContent,
      })),
    ),
    notVerifiedMark: (await reply.getByTestId('reply-not-verified').count()) > 0,
    unverifiedPartialMark: (await reply.getByTestId('reply-unverified-partial').count()) > 0,
    stored: await storedContent(page, messageId),
    alerts,
    banners,
  };
}

export const tamperCases = CASES.filter((row) => row.path === CHAT_PATH).map((row) => [
  `tampered reply (hosted web): ${row.name} — ${row.what}`,
  async (page, env) => {
    // The shortest idle limit, so the keep-alive row ends in half a minute.
    await useDevelopmentSettings(page, env, { 'quorvel.chat.streamTimeoutMs': '30000' });
    await signIn(page, env);
    env.proxy.arm(row.name, row.count ?? 1);
    const bent = await send(page, `tamper case ${row.name}`, 1, isNetworkFault(row));
    bent.beaconConnections = env.proxy.beaconConnections();
    env.proxy.reset();
    const problems = problemsAfter(row, bent);
    assert(problems.length === 0, `${row.name}: ${problems.join('; ')}`);
    const next = await send(page, `after ${row.name}`, 3);
    const nextProblems = problemsWithGoodReply(next);
    assert(nextProblems.length === 0, `${row.name}: ${nextProblems.join('; ')}`);
  },
]);
