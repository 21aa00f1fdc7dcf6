// Every screen reachable on the page shows catalogue texts in both languages: walking the frame,
// the settings sheet, the diagnostics sheet and the sign-in and account pages finds no text that
// looks like a translation key and no unfilled placeholder, and the Chinese screens (the
// introduction, the frame, every settings section and tab, the diagnostics sheet and the account
// pages) show no English word besides names, units and code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startDrivenApp,
  makeHome,
  devServerAvailable,
  devServerUser,
  startAppOnGateway,
  startSignedInDevServer,
} from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const gatewayReady = devServerAvailable(source, { bundlesPage: false });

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

// Names of more than one word, taken out before the words are looked at.
const allowedNames = [
  'Model Context Protocol', 'LM Studio', 'Face ID', 'Touch ID', 'Windows Hello', 'Halvane Home',
  // the security libraries' labels in About stay technical labels in both languages
  'KIV version', 'KIV native package', 'Attested mTLS library SHA-256',
];

// Words that stay as they are in a Chinese screen: product, company, protocol and format names,
// units, key names and technical terms. Compared without regard to case (badges and labels may be
// drawn in capitals).
const allowedWords = new Set(
  [
    // this product, its parts, plans and badges
    'Quorvel', 'Velmora', 'Orlith', 'Zentora', 'KIV', 'Brantel', 'TEE', 'Pro',
    // protocols, formats and technical terms
    'API', 'URL', 'URLs', 'HTTP', 'HTTPS', 'JSON', 'MCP', 'OAuth', 'TLS', 'CPU', 'GPU', 'SEV', 'SNP',
    'SGX', 'DCAP', 'TDX', 'PDF', 'PNG', 'JPEG', 'SVG', 'CSV', 'Markdown', 'ID', 'IDs', 'TOTP', 'QR',
    'UTC', 'SSE', 'AI', 'LLM', 'OpenAI', 'vLLM', 'Ollama', 'GitHub', 'localhost', 'token', 'tokens',
    'POST', 'GET', 'Authorization', 'SMS', 'CA', 'PCS', 'PCK', 'PCCS', 'RIM', 'KDS', 'ARK', 'ASK',
    'VCEK', 'HMAC', 'SHA', 'Git',
    // request fields named in the search settings' help ({{query}}, {{extra}})
    'query', 'extra',
    // the development gateway names itself so in the evidence it hands out
    'devserver',
    // vendors and systems named in the texts
    'Intel', 'AMD', 'NVIDIA', 'Apple', 'Mac', 'iPhone', 'iPad', 'Linux', 'Debian', 'macOS', 'iOS',
    'Android', 'Brave',
    // key names
    'Enter', 'Shift', 'Esc', 'Tab',
    // each language's name is written in its own language
    'English',
    // units
    'KB', 'MB', 'GB', 'ms', 'px', 'min',
  ].map((word) => word.toLowerCase()),
);

// The English words of a text: runs of Latin letters, leaving out what is code or an identifier
// (anything joined to digits, dots, slashes, underscores, colons or braces, and lower-case words
// joined by hyphens: addresses, paths, versions, model and engine ids, keys, placeholders), the
// allowed names and words, and `userData` (what a user typed, such as their name). Each word comes
// with the text around its first use.
function englishWordsIn(text, userData = []) {
  // Break opportunities inside ids (zero-width spaces, soft hyphens) are not part of the text.
  let rest = text.replace(/[\u00ad\u200b-\u200d\u2060]/g, '');
  for (const name of allowedNames) rest = rest.replaceAll(name, ' ');
  for (const data of userData) rest = rest.replace(new RegExp(`\\b${data}\\b`, 'g'), ' ');
  const found = new Map();
  for (const token of rest.split(/[\s，。：；！？（）、“”‘’《》【】「」·…—–()[\]<>,;!?"]+/u)) {
    if (!/[A-Za-z]/.test(token) || /[0-9_./\\:@#=&%+*|~^${}]/.test(token)) continue;
    if (/^[a-z]+(?:-[a-z]+)+$/.test(token)) continue;
    for (const word of token.match(/[A-Za-z]+(?:['’][A-Za-z]+)*/g) ?? []) {
      if (word.length < 2 || allowedWords.has(word.toLowerCase()) || found.has(word)) continue;
      // camelCase is code, not a sentence.
      if (/[a-z][A-Z]/.test(word)) continue;
      const at = rest.indexOf(token);
      found.set(word, rest.slice(Math.max(0, at - 24), at + token.length + 24).replace(/\s+/g, ' '));
    }
  }
  return found;
}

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

  // The window's title is the document's own and stays as it is in every language.
  async shownTexts({ withTitle = true } = {}) {
    const text = await this.session.execute(collectShownTexts);
    if (withTitle) return text;
    const title = await this.session.execute('return document.title');
    return text.startsWith(title) ? text.slice(title.length) : text;
  }

  async finishIntro() {
    await this.session.execute(
      `localStorage.setItem('quorvel.userIntro.completed', '1');
       window.dispatchEvent(new Event('quorvel:user-intro-completed'));`,
    );
    await this.session.waitFor('return !document.querySelector(\'[data-testid="user-intro"]\')');
  }

  settingsSections() {
    return this.session.execute(
      `return [...document.querySelectorAll('[data-testid="settings-sections"] [data-section]')]
         .map((button) => button.dataset.section);`,
    );
  }

  async showSettingsSection(id) {
    await this.click(`[data-testid="settings-sections"] [data-section="${id}"]`);
    await this.session.waitFor(
      `return document.querySelector('[data-testid="settings-sheet"]')?.dataset.section === ${JSON.stringify(id)}`,
    );
  }

  // The tabs of the section's first tab strip (none when the section has no tabs).
  settingsTabs() {
    return this.session.execute(
      `const strip = document.querySelector('[data-testid="settings-content"] [role="tablist"]');
       return strip ? [...strip.querySelectorAll('[role="tab"][data-tab]')].map((tab) => tab.dataset.tab) : [];`,
    );
  }

  async showSettingsTab(id) {
    const selector = `[data-testid="settings-content"] [role="tablist"] [data-tab="${id}"]`;
    await this.click(selector);
    await this.session.waitFor(
      `return document.querySelector(${JSON.stringify(selector)})?.getAttribute('aria-selected') === 'true'`,
    );
  }
}

// The English words each screen shows, for one failure that lists them all.
// A screen may show English for a moment: the Chinese texts outside the first screen arrive once
// it is up, and what asked for one of them meanwhile shows the English text until then. A screen
// is read again until it shows no English word or the wait is over.
class EnglishFinds {
  constructor(walker, { userData = [] } = {}) {
    this.walker = walker;
    this.userData = userData;
    this.byScreen = new Map();
  }

  async scan(where) {
    const deadline = Date.now() + 10_000;
    let words;
    for (;;) {
      words = englishWordsIn(await this.walker.shownTexts({ withTitle: false }), this.userData);
      if (words.size === 0 || Date.now() > deadline) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const seen = new Set([...this.byScreen.values()].flatMap((found) => [...found.keys()]));
    const fresh = new Map([...words].filter(([word]) => !seen.has(word)));
    if (fresh.size > 0) this.byScreen.set(where, fresh);
  }

  assertNone() {
    const lines = [...this.byScreen].flatMap(([where, words]) => [
      `${where}:`,
      ...[...words].map(([word, context]) => `  ${word}  (…${context}…)`),
    ]);
    assert.deepEqual(lines, [], `English words in Chinese screens:\n${lines.join('\n')}`);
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

// Every section of the settings and every tab of a section's first tab strip.
async function walkSettings(walker, finds, prefix = 'settings') {
  await walker.openSettings();
  for (const section of await walker.settingsSections()) {
    await walker.showSettingsSection(section);
    const tabs = await walker.settingsTabs();
    if (tabs.length === 0) await finds.scan(`${prefix}: ${section}`);
    for (const tab of tabs) {
      await walker.showSettingsTab(tab);
      await finds.scan(`${prefix}: ${section} / ${tab}`);
    }
  }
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

test('the English-word scan keeps names, units and code and finds sentences', () => {
  const words = (text) => [...englishWordsIn(text).keys()];
  assert.deepEqual(words('使用 Quorvel 的 TEE 引擎，12 MB，模型 qwen3-8b，地址 http://127.0.0.1:11434'), []);
  assert.deepEqual(words('VELMORA 会员 · localStorage · quorvel.locale · {{query}} · Halvane Home'), []);
  assert.deepEqual(words('刚刚 Just now · 关闭 Close · Home'), ['Just', 'now', 'Close', 'Home']);
  assert.deepEqual(words('引擎 quorvel-dev-engine · Sign-in'), ['Sign', 'in']);
  assert.deepEqual([...englishWordsIn('套餐 @ada · ada 设置 · adage', ['ada']).keys()], ['adage']);
  assert.deepEqual(words("Don't show again"), ["Don't", 'show', 'again']);
  assert.equal(englishWordsIn('稍后 Later 再说').get('Later'), '稍后 Later 再说');
});

test('the key pattern recognises a key that was not looked up', () => {
  assert.deepEqual('Open settings.closeAria now'.match(keyPattern), ['settings.closeAria']);
  assert.equal('Quorvel 1.2.3 at quorvel://localhost'.match(keyPattern), null);
  assert.equal('appends to quorvel-diagnostics.log'.match(keyPattern), null);
});
