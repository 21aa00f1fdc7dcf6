// The main journey in the real window against the development gateway: register and sign in,
// send a message and watch the reply stream in, find the chat in the list and its
// conversation.md on disk with both messages byte for byte, regenerate the reply, stop a
// long reply midway, then close the window during a reply and reopen to an intact transcript.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  startDrivenApp,
  makeHome,
  installCopy,
  ed25519PublicKeyOfSeed,
  envelopeSeedHex,
  envelopeSeedFiles,
  armDevServerFault,
  startDevServerFor,
  waitForEngineRequest,
} from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready =
  existsSync(join(source, 'tools/node_modules/@noble/post-quantum')) &&
  existsSync(join(source, 'tools/devserver/lib/server.js'));
const CHAT_PATH = '/v1/kiv/chat/completions';
const USERNAME = 'e2e_chatter';
const PASSWORD = 'a long enough password';
const REPLY_START = 'This is the local development engine of Quorvel';
const REPLY_END = 'seals what comes back.';

let server;
let stateDir;
let home;
let executable;
let app;
const gatewayLog = [];

/** The chat screen as a user works it. */
class ChatPage extends AccountPage {
  register() {
    return this.registerAndVerify({ username: USERNAME, email: 'chatter@example.com', password: PASSWORD, gatewayLog });
  }

  /** Records every distinct text the streaming reply shows, to see it grow. */
  watchStreaming() {
    return this.session.execute(
      `window.__streamed = [];
       const observer = new MutationObserver(() => {
         const live = document.querySelector('[data-testid="chat-message"][data-streaming="true"] [data-testid="chat-message-body"]');
         const text = live ? live.textContent : null;
         if (text && window.__streamed.at(-1) !== text) window.__streamed.push(text);
       });
       observer.observe(document.body, { subtree: true, childList: true, characterData: true });`,
    );
  }

  streamedTexts() {
    return this.session.execute('return window.__streamed ?? [];');
  }

  async send(text) {
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
  }

  /** Waits until no reply is being written. */
  idle() {
    return this.session.waitFor('return !document.querySelector(\'[data-testid="composer-stop"]\');', 60000);
  }

  sending() {
    return this.waitFor('[data-testid="composer-stop"]');
  }

  messages() {
    return this.session.execute(
      `return [...document.querySelectorAll('[data-testid="chat-message"]')].map((el) => ({
         id: el.dataset.messageId, role: el.dataset.role,
         text: el.querySelector('[data-testid="chat-message-body"]').textContent }));`,
    );
  }

  listedChats() {
    return this.session.execute(
      `return [...document.querySelectorAll('[data-testid="chat-row"]')].map((el) => ({ id: el.dataset.chatId, title: el.dataset.chatTitle }));`,
    );
  }

  async storedMessages(chatId) {
    const answer = await this.session.invoke('desktop_get_chat_messages', { chatId });
    assert.equal(answer.ok, true, answer.error);
    return answer.value;
  }
}

function arm(fault) {
  return armDevServerFault(server, fault, CHAT_PATH);
}

function findTranscript(root, chatId) {
  for (const name of readdirSync(root)) {
    const path = join(root, name);
    if (statSync(path).isDirectory()) {
      const found = findTranscript(path, chatId);
      if (found) return found;
    } else if (name === 'conversation.md') {
      const text = readFileSync(path, 'utf8');
      if (text.includes(chatId)) return { path, text, bytes: readFileSync(path) };
    }
  }
  return null;
}

/** Closes the main window as a user does (the window manager's close), then ends the run. */
async function closeWindow() {
  if (process.env.QUORVEL_XCLOSE) {
    const close = spawn(process.env.QUORVEL_XCLOSE, ['Quorvel', '30'], {
      env: { ...process.env, DISPLAY: app.display },
      stdio: 'inherit',
    });
    assert.equal(await new Promise((resolve) => close.on('exit', resolve)), 0, 'the window was closed');
  }
  await app.stop();
  app = null;
}

async function launch() {
  app = await startDrivenApp({ executable, env: { ...home.env, QUORVEL_API_BASE: server.url } });
  return new ChatPage(app.session);
}

before(async () => {
  if (!ready) return;
  stateDir = mkdtempSync(join(tmpdir(), 'quorvel-e2e-journey-'));
  server = await startDevServerFor(source, {
    stateDir,
    localModels: false,
    frameDelayMs: 40,
    clientPublicKey: new Uint8Array(Buffer.from(ed25519PublicKeyOfSeed(envelopeSeedHex), 'base64url')),
    log: (line) => gatewayLog.push(line),
  });
  home = makeHome();
  executable = installCopy(home, envelopeSeedFiles);
});

after(async () => {
  if (app) await app.stop();
  if (server) await server.close().catch(() => undefined);
  home?.remove();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

test('send, stream, store, regenerate, stop, close and reopen', { skip: !ready }, async () => {
  let page = await launch();
  await page.register();
  await page.open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');

  // Send and watch the reply stream in.
  await page.watchStreaming();
  const question = 'Hello from the journey — ü, 😀 and a line\nbreak';
  await page.send(question);
  await page.sending();
  await page.idle();
  let shown = await page.messages();
  assert.deepEqual(shown.map((m) => m.role), ['user', 'assistant']);
  assert.equal(shown[0].text, question);
  const shownReply = shown[1].text;
  assert.ok(shownReply.startsWith(REPLY_START) && shownReply.endsWith(REPLY_END), shownReply);
  // The reply is Markdown: its list shows as a list, not as dashes.
  const listItems = await page.session.execute(
    `return document.querySelectorAll('[data-message-id="${shown[1].id}"] [data-testid="chat-message-body"] li').length;`,
  );
  assert.ok(listItems >= 2, `the reply's list is rendered (${listItems} items)`);
  const streamed = await page.streamedTexts();
  const growing = streamed.filter((text) => text !== 'Writing a reply…');
  // Markdown moves white space between blocks while a reply grows: compare without it.
  const bare = (text) => text.replace(/\s+/g, '');
  assert.ok(growing.length >= 3, `the reply grew in steps: ${JSON.stringify(growing)}`);
  assert.ok(
    growing.every((text) => bare(shownReply).startsWith(bare(text))),
    `every streamed text is a prefix of the reply: ${JSON.stringify(growing)}`,
  );

  // The chat is in the list, and its transcript on disk holds both messages byte for byte.
  await page.session.waitFor('return document.querySelectorAll(\'[data-testid="chat-row"]\').length === 1');
  const [chat] = await page.listedChats();
  const stored = await page.storedMessages(chat.id);
  assert.equal(stored[0].content, question);
  const reply = stored[1].content;
  // The reply's text, then the metadata comment that records what was verified for it.
  const replyText = reply.replace(/\s*<!--\s*quorvel-meta:\s*\{[\s\S]*?\}\s*-->\s*$/, '');
  assert.match(reply, /<!-- quorvel-meta: \{.*"replyTrust".*\} -->\s*$/, 'the reply records what was verified');
  assert.ok(
    replyText.startsWith(REPLY_START) && replyText.endsWith(REPLY_END) && replyText.includes('\n- Model: '),
    reply,
  );
  const root = (await page.session.invoke('desktop_get_chat_root', {})).value;
  const transcript = findTranscript(root, chat.id);
  assert.ok(transcript, `conversation.md of ${chat.id} under ${root}`);
  for (const content of [question, reply]) {
    assert.ok(transcript.bytes.includes(Buffer.from(content, 'utf8')), `on disk byte for byte: ${content.slice(0, 40)}`);
  }
  await page.session.waitFor(
    `return [...document.querySelectorAll('[data-testid="chat-row"]')].some((el) => el.dataset.chatTitle !== 'New chat');`,
  );

  // Regenerate: the old reply is replaced by a new one right after the question.
  const oldReplyId = shown[1].id;
  await page.click(`[data-message-id="${oldReplyId}"] [data-testid="regenerate-reply"]`);
  await page.session.waitFor(
    `return !document.querySelector('[data-message-id="${oldReplyId}"]') && !document.querySelector('[data-testid="composer-stop"]') &&
       document.querySelectorAll('[data-testid="chat-message"]').length === 2;`,
    60000,
  );
  shown = await page.messages();
  assert.deepEqual(shown.map((m) => m.role), ['user', 'assistant']);
  assert.ok(shown[1].text.startsWith(REPLY_START) && shown[1].text.endsWith(REPLY_END));
  assert.deepEqual((await page.storedMessages(chat.id)).map((m) => m.id), shown.map((m) => m.id));

  // Stop a long reply midway: what streamed is kept, offered for continuing. The engine sends
  // one piece ("This is the ") and then nothing, so the kept text is the same however late the
  // click lands: after three pieces the stop could land after the second one, and a short text
  // ending in a noun does not look cut off, so no Continue was offered.
  await arm('stall:1');
  await page.send('Tell me everything');
  await page.session.waitFor(
    `const live = document.querySelector('[data-testid="chat-message"][data-streaming="true"] [data-testid="chat-message-body"]');
     return !!live && live.textContent.startsWith('This is');`,
    60000,
  );
  await page.click('[data-testid="composer-stop"]');
  await page.idle();
  let messages = await page.storedMessages(chat.id);
  assert.equal(messages.length, 4);
  const partial = messages[3].content;
  assert.ok(partial.startsWith('This is') && REPLY_START.length > 0 && !partial.endsWith(REPLY_END), partial);
  assert.ok(!partial.startsWith('**Error**'), partial);
  await page.waitFor(`[data-message-id="${messages[3].id}"] [data-testid="continue-reply"]`);

  // Close the window while a reply is on its way; the reopened chat shows it interrupted. The
  // window closes only once the engine has the request: on a busy machine the placeholder is
  // saved before the request leaves, and a window closed then would leave the stall unused.
  await arm('stall:0');
  await page.send('One more question');
  await page.session.waitFor(
    `return !!document.querySelector('[data-testid="chat-message"][data-streaming="true"]');`,
  );
  await waitForEngineRequest(server, 'One more question');
  const deadline = Date.now() + 60000;
  for (messages = await page.storedMessages(chat.id); messages.length !== 6; messages = await page.storedMessages(chat.id)) {
    assert.ok(Date.now() < deadline, 'the placeholder reached the store');
  }
  assert.equal(messages[5].content, '', 'the placeholder is on disk, still empty');
  const beforeClose = findTranscript(root, chat.id).bytes;
  await closeWindow();

  page = await launch();
  await page.signedIn();
  await page.session.waitFor('return document.querySelectorAll(\'[data-testid="chat-row"]\').length === 1');
  await page.click(`[data-testid="chat-row"][data-chat-id="${chat.id}"]`);
  await page.session.waitFor('return document.querySelectorAll(\'[data-testid="chat-message"]\').length === 6');
  const reopened = await page.storedMessages(chat.id);
  assert.deepEqual(
    reopened.slice(0, 5).map((m) => m.content),
    messages.slice(0, 5).map((m) => m.content),
    'everything before the cut is intact',
  );
  assert.equal(
    reopened[5].content,
    '**Error** — Reply was interrupted (app closed or send failed before completion).\n\n<!-- quorvel-meta: {"appMessage":"turn_failure"} -->',
  );
  const afterReopen = findTranscript(root, chat.id);
  assert.ok(afterReopen.bytes.length > beforeClose.length);
  for (const m of reopened) assert.ok(afterReopen.bytes.includes(Buffer.from(m.content, 'utf8')));
});

test('signed out: a slash command keeps its text, and a send waits for sign-in and goes out once', { skip: !ready }, async () => {
  // A fresh home: nobody is signed in on this machine.
  const otherHome = makeHome();
  const otherApp = await startDrivenApp({
    executable: installCopy(otherHome, envelopeSeedFiles),
    env: { ...otherHome.env, QUORVEL_API_BASE: server.url },
  });
  try {
    const page = new ChatPage(otherApp.session);
    await page.open('/');
    await page.signedOut();
    await page.waitFor('[data-testid="composer-input"]:not([disabled])');

    // "/think hello" is no command: it is refused next to the box, and the text stays.
    await page.fill('[data-testid="composer-input"]', '/think hello');
    await page.session.execute(
      `document.querySelector('[data-testid="composer-input"]').dispatchEvent(
         new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));`,
    );
    await page.waitFor('[data-testid="composer-slash-refusal"]');
    await page.click('[data-testid="composer-send"]');
    assert.equal(await page.session.execute('return document.querySelector(\'[data-testid="composer-input"]\').value;'), '/think hello');
    assert.equal(await page.session.execute('return document.querySelectorAll(\'[data-testid="chat-message"]\').length;'), 0);

    // A send while signed out opens sign-in with the reason; nothing is sent yet.
    const question = 'Signed out and still asking';
    await page.send(question);
    await page.waitFor('[data-testid="sign-in-dialog"]');
    assert.equal(await page.session.execute('return document.querySelectorAll(\'[data-testid="chat-message"]\').length;'), 0);
    await page.fill('[data-testid="sign-in-dialog"] #login-identifier', USERNAME);
    await page.fill('[data-testid="sign-in-dialog"] #login-password', PASSWORD);
    await page.click('[data-testid="sign-in-dialog"] #login-submit');
    await page.signedIn();

    // After sign-in the message goes out by itself, once, and is answered.
    await page.session.waitFor(
      `const bodies = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"] [data-testid="chat-message-body"]')];
       return bodies.length === 1 && bodies[0].textContent.endsWith(${JSON.stringify(REPLY_END)}) && !document.querySelector('[data-testid="composer-stop"]');`,
      90000,
    );
    const shown = await page.messages();
    assert.deepEqual(shown.map((m) => [m.role, m.role === 'user' ? m.text : 'reply']), [['user', question], ['assistant', 'reply']]);
    assert.equal(await page.session.execute('return sessionStorage.getItem("quorvel.auth.loginSendStash.v1");'), null);
  } finally {
    await otherApp.stop();
    otherHome.remove();
  }
});
