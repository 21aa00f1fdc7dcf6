// Every screen reachable on the page shows catalogue texts in both languages: walking the frame,
// the settings sheet, the diagnostics sheet and the sign-in and account pages finds no text that
// looks like a translation key and no unfilled placeholder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDrivenApp, makeHome } from './harness.mjs';

// The catalogue's namespaces: a shown word "<namespace>.<segment>" is a key that was not looked up.
const namespaces = [
  'app', 'common', 'nav', 'sidebar', 'topbar', 'banner', 'storage', 'userIntro', 'gate',
  'hostedWeb', 'previewPass', 'reminder', 'diagnostics', 'updates', 'checkout', 'auth',
  'accountSecurity', 'passkeyNudge', 'settings', 'chat', 'composer', 'attach', 'slash', 'status',
  'alert', 'guard', 'inference', 'threadQuality', 'imageEdit', 'vaultImage', 'confidential',
  'trustStatus', 'search', 'searchQuery', 'urlFetch', 'localInference', 'mcp', 'agentTeams',
  'folder', 'sharedContext', 'skills', 'schedule',
];
const keyPattern = new RegExp(`(?<![\\w./-])(?:${namespaces.join('|')})(?:\\.[A-Za-z0-9_]+){1,3}\\b`, 'g');

let app;
let home;

// The shown texts of the page: visible text, option labels and the texts of the attributes that
// screen readers and tooltips read; the diagnostics log itself holds recorded lines, not labels.
const collectShownTexts = `
  const texts = [document.title, document.body.innerText];
  for (const el of document.querySelectorAll('*')) {
    if (el.closest('[data-testid="diagnostics-text"]')) continue;
    for (const name of ['aria-label', 'title', 'placeholder', 'alt', 'aria-description']) {
      const value = el.getAttribute(name);
      if (value) texts.push(value);
    }
    if (el.tagName === 'OPTION') texts.push(el.textContent);
  }
  const log = document.querySelector('[data-testid="diagnostics-text"]');
  return texts.join('\\n').replace(log ? log.innerText : '\\u0000', '');`;

class TextWalker {
  constructor(session) {
    this.session = session;
  }

  async open(locale) {
    await this.session.command('POST', '/url', { url: `quorvel://localhost/?lang=${locale}` });
    await this.session.waitFor(
      `return document.documentElement.lang === ${JSON.stringify(locale)} &&
              !!document.querySelector('[data-testid="app-shell-root"]')`,
    );
  }

  // A script click: the sheets slide in, and a WebDriver click during the slide finds the
  // element not yet interactable.
  // An account page (sign-in, registration, verification…) once its frame shows its title.
  async openAccountPage(path, locale) {
    await this.session.command('POST', '/url', {
      url: `quorvel://localhost${path}?lang=${locale}`,
    });
    await this.session.waitFor(
      `return document.documentElement.lang === ${JSON.stringify(locale)} &&
              !!document.querySelector('h2')`,
    );
  }

  async click(selector) {
    await this.session.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`);
    await this.session.execute('document.querySelector(arguments[0]).click()', [selector]);
  }

  async openSettings() {
    await this.click('[data-testid="open-settings"]');
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="settings-sheet"]\')');
  }

  async openDiagnosticsFromSettings() {
    await this.click('[data-testid="settings-sections"] [data-section="advanced"]');
    await this.click('[data-testid="open-diagnostics"]');
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="diagnostics-sheet"]\')');
  }

  async shownTexts() {
    return this.session.execute(collectShownTexts);
  }
}

function assertNoRawKeys(text, where) {
  const keys = [...new Set(text.match(keyPattern) ?? [])];
  assert.deepEqual(keys, [], `${where} shows raw keys: ${keys.join(', ')}`);
  assert.ok(!/\{\{\w+\}\}/.test(text), `${where} shows an unfilled placeholder`);
}

// The first screen's script holds only the English texts its code uses; the page marks any text
// asked for before the rest of them arrived (it is shown empty until then).
async function assertNoTextWasMissing(session, where) {
  const missing = await session.execute(
    "return performance.getEntriesByName('quorvel:text-missing').map((mark) => mark.detail);",
  );
  assert.deepEqual(missing, [], `${where} asked for texts before they were loaded`);
}

before(async () => {
  home = makeHome();
  app = await startDrivenApp({ env: home.env });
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

test('the key pattern recognises a key that was not looked up', () => {
  assert.deepEqual('Open settings.closeAria now'.match(keyPattern), ['settings.closeAria']);
  assert.equal('Quorvel 1.2.3 at quorvel://localhost'.match(keyPattern), null);
  assert.equal('appends to quorvel-diagnostics.log'.match(keyPattern), null);
});
