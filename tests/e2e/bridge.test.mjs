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
