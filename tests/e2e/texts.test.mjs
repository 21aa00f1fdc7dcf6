// Every screen reachable on the page shows catalogue texts in both languages: walking the frame,
// the settings sheet, the diagnostics sheet and the sign-in and account pages finds no text that
// looks like a translation key and no unfilled placeholder, and the Chinese screens (the
// introduction, the frame, every settings section and tab, the diagnostics sheet, the account
// pages and a sign-in that could not connect; signed in, the security report; and a newcomer's
// walk through sign-up, the code screen, a failed reply, the sidebar menu, the command list and
// the agent team row) show no English word besides names, units and code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startDrivenApp,
  makeHome,
  armDevServerFault,
  freePort,
  devServerAvailable,
  devServerUser,
  ed25519PublicKeyOfSeed,
  envelopeSeedHex,
  startAppOnGateway,
  startDevServerFor,
  startSignedInDevServer,
} from './harness.mjs';
import { AccountPage } from './accountPage.mjs';
import { NewcomerWalk } from './newcomerWalk.mjs';
import {
  EnglishFinds,
  TextWalker,
  assertNoRawKeys,
  assertNoTextWasMissing,
  englishWordsIn,
  keyPattern,
  walkSettings,
} from './textWalk.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const gatewayReady = devServerAvailable(source, { bundlesPage: false });

let app;
let home;

// The signed-out window talks to a loopback address where no gateway listens: a sign-in there
// is one that could not connect.
before(async () => {
  home = makeHome();
  app = await startDrivenApp({ env: { ...home.env, QUORVEL_API_BASE: `http://127.0.0.1:${await freePort()}` } });
});

after(async () => {
  await app.stop();
  home.remove();
});

for (const [locale, settingsWord] of [
  ['en', 'Settings'],
  ['zh-CN', '设置'],
]) {
  test(`frame, settings and diagnostics show no raw key in ${locale}`, async () => {
    const walker = new TextWalker(app.session);
    await app.session.execute('window.localStorage.clear()');
    await walker.open(locale);

    const frame = await walker.shownTexts();
    assertNoRawKeys(frame, `the frame (${locale})`);
    assert.ok(frame.includes(settingsWord), `the frame is not in ${locale}`);

    await walker.openSettings();
    const settings = await walker.shownTexts();
    assertNoRawKeys(settings, `the settings sheet (${locale})`);

    await walker.openDiagnosticsFromSettings();
    assertNoRawKeys(await walker.shownTexts(), `the diagnostics sheet (${locale})`);
    await assertNoTextWasMissing(app.session, `the frame (${locale})`);
  });
}

const accountPages = [
  '/login',
  '/register',
  '/forgot-password',
  '/reset-password',
  '/verify',
  '/complete-signup',
];

for (const locale of ['en', 'zh-CN']) {
  test(`the sign-in and account pages show no raw key in ${locale}`, async () => {
    const walker = new TextWalker(app.session);
    for (const path of accountPages) {
      await app.session.execute('window.localStorage.clear()');
      await walker.openAccountPage(path, locale);
      assertNoRawKeys(await walker.shownTexts(), `${path} (${locale})`);
      await assertNoTextWasMissing(app.session, `${path} (${locale})`);
    }
  });
}


test('the Chinese screens show no English words', async () => {
  const walker = new TextWalker(app.session);
  const finds = new EnglishFinds(walker);
  await app.session.execute('window.localStorage.clear()');
  await walker.open('zh-CN');
  await finds.scan('the first-run introduction');
  await walker.finishIntro();
  await finds.scan('the frame');

  await walkSettings(walker, finds);
  await walker.openDiagnosticsFromSettings();
  await finds.scan('the diagnostics sheet');

  for (const path of [...accountPages, '/account/security']) {
    await app.session.execute('window.localStorage.clear()');
    await walker.openAccountPage(path, 'zh-CN');
    await finds.scan(path);
  }

  await app.session.execute('window.localStorage.clear()');
  await walker.openAccountPage('/login', 'zh-CN');
  const page = new AccountPage(app.session);
  await page.fill('#login-identifier', 'xinren');
  await page.fill('#login-password', 'a long enough password');
  await page.click('#login-submit');
  await page.waitFor('[role="alert"]');
  await finds.scan('/login: a sign-in that could not connect');
  finds.assertNone();
});

test('signed in, the Chinese frame, settings and security report show no English words', { skip: !gatewayReady }, async () => {
  const { server } = await startSignedInDevServer(source);
  const signedHome = makeHome();
  const signedApp = await startAppOnGateway(signedHome, server);
  try {
    const page = new AccountPage(signedApp.session);
    await page.signInWithPassword(devServerUser.username, devServerUser.password);
    await page.signedIn();
    const walker = new TextWalker(signedApp.session);
    const finds = new EnglishFinds(walker, { userData: [devServerUser.username] });
    await walker.open('zh-CN');
    await walker.finishIntro();
    await page.signedIn();
    await finds.scan('the signed-in frame');
    await walkSettings(walker, finds, 'signed-in settings');

    // The engine verified from the settings: its details, then the security report.
    await walker.showSettingsSection('inference');
    await walker.showSettingsTab('hosted');
    await walker.click('[data-testid="confidential-verify"]');
    await signedApp.session.waitFor(
      'return !!document.querySelector(\'[data-testid="confidential-verified-at"]\')',
      60000,
    );
    await finds.scan('signed-in settings: inference / hosted, verified');
    await walker.open('zh-CN');
    await signedApp.session.waitFor(
      'return document.querySelector(\'[data-testid="trust-status-badge"]\')?.dataset.state === "verified"',
      60000,
    );
    await walker.click('[data-testid="trust-status-badge"]');
    await signedApp.session.waitFor('return !!document.querySelector(\'[data-testid="security-report"]\')');
    await finds.scan('the security report');
    finds.assertNone();
  } finally {
    await signedApp.stop();
    signedHome.remove();
    await server.close();
  }
});

// A newcomer's first steps in Chinese on the development gateway: signing up (the route under
// the country, a password too short), the code screen with a wrong code, a chat whose reply
// failed, the sidebar's chat menu, the composer's command list and the agent team row. No screen
// shows English, the menu is on top at its right edge, the code boxes have the focus back after
// the wrong code, and the task-model picker shows its whole text in both window sizes.
test('a newcomer walking in Chinese meets no English words', { skip: !gatewayReady }, async () => {
  const gatewayLog = [];
  const server = await startDevServerFor(source, {
    localModels: false,
    agentTeamsEnabled: true,
    clientPublicKey: new Uint8Array(Buffer.from(ed25519PublicKeyOfSeed(envelopeSeedHex), 'base64url')),
    log: (line) => gatewayLog.push(line),
  });
  const newHome = makeHome();
  const newApp = await startAppOnGateway(newHome, server);
  try {
    const walk = new NewcomerWalk(newApp.session, gatewayLog);
    const finds = new EnglishFinds(new TextWalker(newApp.session), { userData: [walk.username] });

    await walk.openSignUp();
    await walk.fillSignUp({ password: 'short' });
    await walk.page.waitFor('[data-testid="password-too-short"]');
    await walk.page.waitFor('[data-testid="route-preview"]');
    await finds.scan('sign-up: the route under the country and a password too short');

    await walk.submitSignUp();
    await finds.scan('the code screen');
    await walk.enterCode(walk.wrongCode());
    await walk.page.waitFor('[role="alert"]');
    await finds.scan('the code screen after a wrong code');
    assert.deepEqual(await walk.codeFocus(), { focused: true, value: '' }, 'the code boxes have the focus back, emptied');
    await walk.enterCode(walk.loggedCode());
    await walk.page.signedIn();

    await walk.openChat();
    await finds.scan('the chat screen');
    for (const [width, height] of [[1280, 800], [720, 520]]) {
      const picker = await walk.taskPickerAt(width, height);
      assert.ok(picker.shown, `the task-model picker at ${width}x${height}`);
      assert.ok(picker.textWidth <= picker.room + 0.5, `the task-model picker cuts its text at ${width}x${height}: ${JSON.stringify(picker)}`);
      assert.ok(picker.right <= picker.viewport, `the task-model picker leaves the window at ${width}x${height}: ${JSON.stringify(picker)}`);
    }
    await walk.resize(1280, 800);

    await armDevServerFault(server, 'server_error', '/v1/kiv/chat/completions');
    await walk.send('你好，请介绍一下你自己');
    await walk.page.waitFor('[data-testid="reply-failure"]');
    await finds.scan('a chat whose reply failed');

    const menu = await walk.openChatMenuNearChatPane();
    await finds.scan('the sidebar chat menu');
    assert.deepEqual(menu.covered, [], `the chat pane covers the menu at ${JSON.stringify(menu.covered)}`);
    await walk.closeMenu();

    await walk.typeInComposer('/');
    await walk.page.waitFor('#composer-slash-list');
    await finds.scan('the slash-command list');
    await walk.typeInComposer('');

    await walk.page.waitFor('[data-testid="agent-team-row"]');
    await walk.page.click('[data-testid="agent-team-toggle"]');
    await finds.scan('the agent team row, on');
    finds.assertNone();
  } finally {
    await newApp.stop();
    newHome.remove();
    await server.close();
  }
});

test('the English-word scan keeps names, units and code and finds sentences', () => {
  const words = (text) => [...englishWordsIn(text).keys()];
  assert.deepEqual(words('使用 Quorvel 的 TEE 引擎，12 MB，模型 qwen3-8b，地址 http://127.0.0.1:11434'), []);
  assert.deepEqual(words('VELMORA 会员 · localStorage · quorvel.locale · {{query}} · Halvane Home'), []);
  assert.deepEqual(words('刚刚 Just now · 关闭 Close · Home'), ['Just', 'now', 'Close', 'Home']);
  assert.deepEqual(words('引擎 quorvel-dev-engine · Sign-in'), ['Sign', 'in']);
  assert.deepEqual([...englishWordsIn('套餐 @ada · ada 设置 · adage', ['ada']).keys()], ['adage']);
  assert.deepEqual(words("Don't show again"), ["Don't", 'show', 'again']);
  assert.deepEqual(words('网关返回了错误（HTTP 500）：{"error":"internal_error"} · Retry'), ['Retry']);
  assert.equal(englishWordsIn('稍后 Later 再说').get('Later'), '稍后 Later 再说');
});

test('the key pattern recognises a key that was not looked up', () => {
  assert.deepEqual('Open settings.closeAria now'.match(keyPattern), ['settings.closeAria']);
  assert.equal('Quorvel 1.2.3 at quorvel://localhost'.match(keyPattern), null);
  assert.equal('appends to quorvel-diagnostics.log'.match(keyPattern), null);
});
