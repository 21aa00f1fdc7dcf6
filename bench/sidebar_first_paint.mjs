// The sidebar's first paint with 10,000 chats in the chat folder, next to the same page start
// with an empty chat folder, in interleaved rounds under one Xvfb and one WebKitWebDriver. A
// page start is timed from the navigation request until the sidebar (new-chat button) is in the
// document and two animation frames have been drawn after it; the time until the first chat
// row shows is reported beside it.
//   node bench/sidebar_first_paint.mjs <build-dir> [rounds] [chats]  -> last line: JSON (ms)
import { randomUUID } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build');
const rounds = Number(process.argv[3] ?? 5);
const chatCount = Number(process.argv[4] ?? 10000);
process.env.QUORVEL_BINARY ??= join(build, 'quorvel');
const { startXvfb, makeHome, freePort, openWebDriverSession } = await import('../tests/e2e/harness.mjs');
const { startWebDriver, sleep } = await import('./webDriver.mjs');

const SIDEBAR = '[data-testid="folder-sidebar"] [data-testid="new-chat"]';
const ROW = '[data-testid="folder-sidebar"] [data-testid="chat-row"]';
const CATEGORIES = ['Work', 'Travel', 'Finance', 'Health', 'Reading', 'Cooking', 'Code', 'Music'];

const xvfb = await startXvfb();
const homes = { full: makeHome(), empty: makeHome() };
const port = await freePort();
const driverEnv = { ...process.env, DISPLAY: xvfb.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
let driver;
let base;

// WebKitWebDriver starts the browser with its own environment; the home is passed through a
// wrapper script so each session sees its own data folders.
function launcher(home) {
  const script = join(home.root, 'launch.sh');
  const exports = Object.entries(home.env)
    .map(([k, v]) => `export ${k}=${JSON.stringify(v)}`)
    .join('\n');
  writeFileSync(script, `#!/bin/sh\n${exports}\nexec ${JSON.stringify(join(build, 'quorvel'))} "$@"\n`, {
    mode: 0o755,
  });
  return script;
}

function open(home) {
  return openWebDriverSession(base, home.launcher);
}

async function waitFor(session, selector, t0) {
  for (;;) {
    const found = await session
      .execute(`return !!document.querySelector(arguments[0])`, [selector])
      .catch(() => false);
    if (found) return;
    if (performance.now() - t0 > 120000) throw new Error(`no ${selector}`);
    await sleep(2);
  }
}

/**
 * One page start in a running window: from the navigation request until the sidebar is painted,
 * and until the first chat row is there. The process start is left out: on a shared machine
 * it varies by seconds and says nothing about the list.
 */
async function startOnce(home, expectRows) {
  const session = await open(home);
  try {
    await waitFor(session, SIDEBAR, performance.now());
    const t0 = performance.now();
    await session.command('POST', '/url', { url: 'quorvel://localhost/' });
    await waitFor(session, SIDEBAR, t0);
    await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
    );
    const sidebar = performance.now() - t0;
    if (!expectRows) return { sidebar, rows: null };
    await waitFor(session, ROW, t0);
    return { sidebar, rows: performance.now() - t0 };
  } finally {
    await session.close();
  }
}

function transcript(chatId, title, when) {
  const iso = (ms) => new Date(ms).toISOString();
  let text = `---\nchatId: ${chatId}\ntitle: ${title}\ncreatedAt: ${iso(when)}\nupdatedAt: ${iso(when + 60000)}\n---\n\n`;
  text += '# Quorvel conversation\n\nEach message uses `## role · message-id · ISO-8601`, then a tilde fence with the raw text.\n\n';
  for (let m = 0; m < 6; m++) {
    const role = m % 2 ? 'assistant' : 'user';
    const body = `${role === 'user' ? 'Question' : 'Answer'} ${m} about ${title}. `.repeat(role === 'user' ? 3 : 20);
    text += `## ${role} · ${randomUUID()} · ${iso(when + m * 1000)}\n\n~~~\n${body.trim()}\n~~~\n\n`;
  }
  return text;
}

/** 10,000 chats: nine in ten uncategorised, the rest in eight folders of two levels. */
function fillChats(root, count) {
  const chats = join(root, 'chats');
  const start = Date.UTC(2025, 0, 1);
  for (let i = 0; i < count; i++) {
    const chatId = randomUUID();
    const title = `Chat number ${i}`;
    const category = i % 10 === 0 ? [CATEGORIES[i % 8].toLowerCase(), `part-${i % 3}`] : [];
    const dir = join(chats, ...category, `chat-number-${i}--${chatId.replace(/-/g, '').slice(0, 6)}`);
    mkdirSync(dir, { recursive: true });
    const text = transcript(chatId, title, start + i * 3600000);
    writeFileSync(join(dir, 'conversation.md'), category.length ? text.replace('---\n\n#', `categoryPath:\n  - ${CATEGORIES[i % 8]}\n  - Part ${i % 3}\n---\n\n#`) : text);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  driver = await startWebDriver(port, driverEnv);
  base = driver.base;
  for (const home of Object.values(homes)) {
    home.launcher = launcher(home);
    // The first start makes the default chat root; its path is where the chats go.
    const session = await open(home);
    try {
      await waitFor(session, SIDEBAR, performance.now());
      home.chatRoot = (await session.invoke('desktop_get_chat_root')).value;
    } finally {
      await session.close();
    }
    if (!home.chatRoot) throw new Error('no chat root');
  }
  fillChats(homes.full.chatRoot, chatCount);
  await startOnce(homes.full, true); // warms the file cache
  const times = { full: [], rows: [], empty: [] };
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 ? ['empty', 'full'] : ['full', 'empty'];
    for (const name of order) {
      const { sidebar, rows } = await startOnce(homes[name], name === 'full');
      times[name].push(sidebar);
      if (rows !== null) times.rows.push(rows);
    }
  }
  const fmt = (xs) => xs.map((t) => t.toFixed(0)).join(' ');
  console.error(`${chatCount} chats: sidebar ${fmt(times.full)} ms, first row ${fmt(times.rows)} ms; empty: sidebar ${fmt(times.empty)} ms`);
  console.log(
    JSON.stringify({
      chats: chatCount,
      sidebar_ms: median(times.full),
      first_row_ms: median(times.rows),
      empty_sidebar_ms: median(times.empty),
      rounds,
    }),
  );
} finally {
  driver?.stop();
  xvfb.stop();
  for (const home of Object.values(homes)) home.remove();
}
