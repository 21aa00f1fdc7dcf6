// The real-window text walk: reads what a screen shows (visible text, option labels, the texts
// screen readers and tooltips read) and finds raw catalogue keys, unfilled placeholders and, on a
// Chinese screen, English words other than names, units and code.
import assert from 'node:assert/strict';

// The catalogue's namespaces: a shown word "<namespace>.<segment>" is a key that was not looked up.
const namespaces = [
  'app', 'common', 'nav', 'sidebar', 'topbar', 'banner', 'storage', 'userIntro', 'gate',
  'hostedWeb', 'previewPass', 'reminder', 'diagnostics', 'updates', 'checkout', 'auth',
  'accountSecurity', 'passkeyNudge', 'settings', 'chat', 'composer', 'attach', 'slash', 'status',
  'alert', 'guard', 'inference', 'threadQuality', 'imageEdit', 'vaultImage', 'confidential',
  'trustStatus', 'search', 'searchQuery', 'urlFetch', 'localInference', 'mcp', 'agentTeams',
  'folder', 'sharedContext', 'skills', 'schedule',
];
export const keyPattern = new RegExp(`(?<![\\w./-])(?:${namespaces.join('|')})(?:\\.[A-Za-z0-9_]+){1,3}\\b`, 'g');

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
    'VCEK', 'HMAC', 'SHA', 'Git', 'VPN',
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
export function englishWordsIn(text, userData = []) {
  // Break opportunities inside ids (zero-width spaces, soft hyphens) are not part of the text.
  let rest = text.replace(/[\u00ad\u200b-\u200d\u2060]/g, '');
  // A JSON object a server answered with (quoted in a failure's cause) is code.
  rest = rest.replace(/\{[^{}\n]*\}/g, ' ');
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


// The shown texts of the page: visible text, option labels and the texts of the attributes that
// screen readers and tooltips read. Records are not labels and are left out: the diagnostics log's
// lines, a program's recorded output (samp, such as a failed request's record), what is typed
// as it is typed (kbd, such as a command) and code.
export const collectShownTexts = `
  const records = '[data-testid="diagnostics-text"], samp, kbd, code';
  let body = document.body.innerText;
  for (const record of document.querySelectorAll(records)) {
    if (record.parentElement?.closest(records)) continue;
    const text = record.innerText;
    if (text) body = body.replace(text, ' ');
  }
  const texts = [document.title, body];
  for (const el of document.querySelectorAll('*')) {
    if (el.closest(records)) continue;
    for (const name of ['aria-label', 'title', 'placeholder', 'alt', 'aria-description']) {
      const value = el.getAttribute(name);
      if (value) texts.push(value);
    }
    if (el.tagName === 'OPTION') texts.push(el.textContent);
  }
  return texts.join('\\n');`;

export class TextWalker {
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
export class EnglishFinds {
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

export function assertNoRawKeys(text, where) {
  const keys = [...new Set(text.match(keyPattern) ?? [])];
  assert.deepEqual(keys, [], `${where} shows raw keys: ${keys.join(', ')}`);
  assert.ok(!/\{\{\w+\}\}/.test(text), `${where} shows an unfilled placeholder`);
}

// The first screen's script holds only the English texts its code uses; the page marks any text
// asked for before the rest of them arrived (it is shown empty until then).
export async function assertNoTextWasMissing(session, where) {
  const missing = await session.execute(
    "return performance.getEntriesByName('quorvel:text-missing').map((mark) => mark.detail);",
  );
  assert.deepEqual(missing, [], `${where} asked for texts before they were loaded`);
}

// Every section of the settings and every tab of a section's first tab strip.
export async function walkSettings(walker, finds, prefix = 'settings') {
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
