// Opening a chat of 2,000 messages in the real window (build/quorvel --automation under Xvfb
// and WebKitWebDriver): from the click on its row in the sidebar until its newest message is
// in the document and two animation frames have been drawn after it. That span holds the
// host's read of the transcript, the page's call and the drawing of the list. Each round
// starts from a freshly loaded page that has settled for a moment, so no round finds the
// chat's messages in the page's memory. The goal is under 300 ms.
//   node bench/open_long_chat.mjs <build-dir> [rounds] [messages]  -> last line: JSON (ms)
import { randomUUID } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build');
const rounds = Number(process.argv[3] ?? 7);
const count = Number(process.argv[4] ?? 2000);
process.env.QUORVEL_BINARY ??= join(build, 'quorvel');
const { startDrivenApp, makeHome, AppWindow } = await import('../tests/e2e/harness.mjs');

const GOAL_MS = 300;
const SETTLE_MS = 2000;
const ROW = '[data-testid="folder-sidebar"] [data-testid="chat-row"]';

/** A transcript of `count` messages, questions and replies of a few paragraphs in turn. */
function longTranscript(chatId) {
  const start = Date.UTC(2025, 0, 1);
  const iso = (ms) => new Date(ms).toISOString();
  let text = `---\nchatId: ${chatId}\ntitle: A long chat\ncreatedAt: ${iso(start)}\nupdatedAt: ${iso(start + count * 1000)}\n---\n\n`;
  text += '# Quorvel conversation\n\nEach message uses `## role · message-id · ISO-8601`, then a tilde fence with the raw text.\n\n';
  const ids = [];
  for (let m = 0; m < count; m++) {
    const role = m % 2 ? 'assistant' : 'user';
    const body =
      role === 'user'
        ? `Question ${m}: how does part ${m} of the plan work?`
        : `Part ${m} works in **three** steps:\n\n1. read the \`input\`\n2. check it\n3. write it out\n\n` +
          `Paragraph ${m} with more words about the plan and what it does. `.repeat(6);
    const id = randomUUID();
    ids.push(id);
    text += `## ${role} · ${id} · ${iso(start + m * 1000)}\n\n~~~\n${body.trim()}\n~~~\n\n`;
  }
  return { text, lastId: ids.at(-1) };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const home = makeHome();
let app;
try {
  app = await startDrivenApp({ env: home.env });
  const window = new AppWindow(app.session);
  await window.open('/');
  const root = (await app.session.invoke('desktop_get_chat_root')).value;
  if (!root) throw new Error('no chat root');
  const chatId = randomUUID();
  const { text, lastId } = longTranscript(chatId);
  const folder = join(root, 'chats', `a-long-chat--${chatId.replace(/-/g, '').slice(0, 6)}`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'conversation.md'), text);

  await app.session.command('POST', '/timeouts', { script: 120000 });
  const times = [];
  const drawn = [];
  for (let r = 0; r <= rounds; r++) {
    await window.open('/');
    await app.session.waitFor(`return !!document.querySelector('${ROW}[data-chat-id="${chatId}"]')`);
    // A user's click comes once the page has settled (the scripts it loads after the first screen).
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const result = await app.session.executeAsync(
      `const [row, last] = arguments;
       const done = arguments[arguments.length - 1];
       const started = performance.now();
       document.querySelector(row).click();
       const look = () => {
         if (!document.querySelector('[data-message-id="' + last + '"]')) return requestAnimationFrame(look);
         requestAnimationFrame(() => requestAnimationFrame(() => done({
           ms: performance.now() - started,
           drawn: document.querySelectorAll('[data-testid="chat-message"]').length,
         })));
       };
       requestAnimationFrame(look);`,
      [`${ROW}[data-chat-id="${chatId}"]`, lastId],
    );
    if (r === 0) continue; // the first open warms the file cache and the page's scripts
    times.push(result.ms);
    drawn.push(result.drawn);
  }
  console.error(
    `open a ${count}-message chat until its newest message is drawn: ${times.map((t) => t.toFixed(0)).join(' ')} ms ` +
      `(median ${median(times).toFixed(0)} ms, goal < ${GOAL_MS} ms); messages drawn: ${median(drawn)} of ${count}`,
  );
  console.log(JSON.stringify({ messages: count, open_ms: median(times), drawn: median(drawn), goal_ms: GOAL_MS, rounds }));
} finally {
  await app?.stop();
  home.remove();
}
