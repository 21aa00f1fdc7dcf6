// The page bridge in the real window, driven by WebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDrivenApp, makeHome } from './harness.mjs';

let app;
let home;

before(async () => {
  home = makeHome();
  app = await startDrivenApp({ env: home.env });
});

after(async () => {
  await app.stop();
  home.remove();
});

test('the page is served from the embedded files with the policy header', async () => {
  const result = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    fetch('/index.html').then((r) => done({ type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'), origin: location.origin }));`);
  assert.equal(result.origin, 'quorvel://localhost');
  assert.equal(result.type, 'text/html');
  assert.match(result.csp, /frame-ancestors 'none'/);
  assert.match(result.csp, /script-src 'self' 'wasm-unsafe-eval'/);
});

test('an unknown command is rejected with "Command {} not found"', async () => {
  const answer = await app.session.invoke('no_such_command', {});
  assert.deepEqual(answer, { ok: false, error: 'Command no_such_command not found' });
});

test('argument failures reach the page as the dispatcher texts', async () => {
  const answer = await app.session.invoke('desktop_get_chat_messages', { chat_id: 'x' });
  assert.deepEqual(answer, {
    ok: false,
    error:
      'invalid args `chatId` for command `desktop_get_chat_messages`: command desktop_get_chat_messages missing required key chatId',
  });
});

test('platform commands pass the capability check only when granted', async () => {
  assert.deepEqual(await app.session.invoke('plugin:app|version', {}), { ok: true, value: '0.29.2' });
  const refused = await app.session.invoke('plugin:window|set_title', { title: 'x' });
  assert.equal(refused.ok, false);
  const shellExecute = await app.session.invoke('plugin:shell|execute', {});
  assert.equal(shellExecute.ok, false);
});

test('a channel hands messages to its callback in sequence order, each once', async () => {
  const seen = await app.session.execute(`
    const got = [];
    const channel = window.__QUORVEL_SHELL__.createChannel((m) => got.push(m));
    const id = channel.id;
    window.__QUORVEL_SHELL__.__batch([[1, id, 2, '"c"'], [1, id, 0, '"a"'], [1, id, 1, '"b"'], [1, id, 1, '"b"']]);
    return { got, text: JSON.stringify({ onEvent: channel }) };`);
  assert.deepEqual(seen.got, ['a', 'b', 'c']);
  assert.match(seen.text, /"onEvent":"__CHANNEL__:\d+"/);
});

test('a byte payload reaches the dispatcher as bytes', async () => {
  const answer = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__QUORVEL_SHELL__.invoke('desktop_get_chat_messages', new Uint8Array([1, 2, 3]))
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`);
  assert.deepEqual(answer, {
    ok: false,
    error:
      'invalid args `chatId` for command `desktop_get_chat_messages`: command desktop_get_chat_messages expected a value for key chatId but the IPC call used a bytes payload',
  });
});

test('a call carrying a lone surrogate is answered, and a message holding one is stored with U+FFFD', async () => {
  // Built in the page: the test's own JSON would not carry the lone surrogate there unchanged.
  const answer = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const shell = window.__QUORVEL_SHELL__;
    const lone = String.fromCharCode(0xd800);
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    (async () => {
      const unknown = await settle(shell.invoke('no_such_command', { [lone]: lone }));
      await shell.invoke('desktop_ensure_chat_root', {});
      const chat = await shell.invoke('desktop_create_chat', { preferredChatId: null });
      const added = await settle(shell.invoke('desktop_add_chat_message', {
        chatId: chat.id, id: null, role: 'assistant', content: 'before ' + lone + ' after', timestamp: Date.now(),
      }));
      const messages = await shell.invoke('desktop_get_chat_messages', { chatId: chat.id });
      done({ unknown, added, contents: messages.map((m) => m.content) });
    })().catch((error) => done({ failed: String(error) }));`);
  assert.deepEqual(answer.unknown, { ok: false, error: 'Command no_such_command not found' });
  assert.equal(answer.added.ok, true, JSON.stringify(answer.added));
  assert.deepEqual(answer.contents, ['before \ufffd after']);
});
