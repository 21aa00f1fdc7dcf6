import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { en } from './en';
import { zhCN } from './zh-CN';
import { firstScreenChunkNames } from './firstScreenCataloguePlugin';

const here = path.dirname(fileURLToPath(import.meta.url));
const i18n = path.join(here, 'i18n.ts');

// A small page built with the real machinery: its first screen looks up one key and a family
// built from a template; a panel it loads later looks up a key of its own.
const sources = {
  'main.ts': `
    import { loadLocale, loadLocaleFirstScreen, notePageLocale, translate } from ${JSON.stringify(i18n)};
    export const showIn = (locale: 'en' | 'zh-CN') => notePageLocale(locale);
    export const firstScreenText = () => translate('en', 'nav.settings');
    export const chineseText = (key: string) => translate('zh-CN', key);
    export const loadChineseFirstScreen = () => loadLocaleFirstScreen('zh-CN');
    export const loadChinese = () => loadLocale('zh-CN');
    export const modeText = (mode: string) => translate('en', \`status.inference.\${mode}\`);
    export const textOf = (key: string) => translate('en', key);
    export const openPanel = () => import('./panel');
  `,
  'panel.ts': `
    import { translate } from ${JSON.stringify(i18n)};
    export const panelText = () => translate('en', 'accountSecurity.subtitle');
    export const chinesePanelText = () => translate('zh-CN', 'accountSecurity.subtitle');
  `,
};

// Runs the built page in a plain process and reports what it shows.
const visit = `
  const page = await import(process.argv[1]);
  const seen = { first: page.firstScreenText(), mode: page.modeText('modeFast') };
  seen.laterBefore = page.textOf('accountSecurity.subtitle');
  seen.plainText = page.textOf('Plain words.');
  const panel = await page.openPanel();
  seen.panel = panel.panelText();
  seen.laterAfter = page.textOf('accountSecurity.subtitle');
  await page.loadChineseFirstScreen();
  seen.chineseFirst = page.chineseText('nav.settings');
  seen.chineseLaterBefore = page.chineseText('accountSecurity.subtitle');
  await page.loadChinese();
  seen.chineseLaterAfter = page.chineseText('accountSecurity.subtitle');
  console.log(JSON.stringify(seen));
`;

// The same page shown in Chinese: the panel loaded after the first screen has its Chinese text
// from its first lookup, without anyone asking for the rest of the Chinese catalogue.
const visitInChinese = `
  const page = await import(process.argv[1]);
  page.showIn('zh-CN');
  await page.loadChineseFirstScreen();
  const panel = await page.openPanel();
  console.log(JSON.stringify({ panel: panel.chinesePanelText() }));
`;

let out = '';
let work = '';
let files: Record<string, string> = {};

beforeAll(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'first-screen-catalogue-'));
  for (const [name, code] of Object.entries(sources)) writeFileSync(path.join(work, name), code);
  out = path.join(work, 'dist');
  // The build runs as the page's does, in a process of its own (not in the test's document).
  const config = path.join(work, 'vite.config.ts');
  writeFileSync(
    config,
    `import { firstScreenCatalogue } from ${JSON.stringify(path.join(here, 'firstScreenCataloguePlugin.ts'))};
    import { en } from ${JSON.stringify(path.join(here, 'en'))};
    import { zhCN } from ${JSON.stringify(path.join(here, 'zh-CN'))};
    export default {
      logLevel: 'silent',
      resolve: { alias: { '@': ${JSON.stringify(path.join(here, '..'))} } },
      plugins: [
        firstScreenCatalogue({
          english: en,
          firstScreenModule: ${JSON.stringify(path.join(here, 'englishFirstScreen.ts'))},
          restModule: ${JSON.stringify(path.join(here, 'englishRest.ts'))},
          catalogueFolders: ${JSON.stringify([path.join(here, 'en'), path.join(here, 'zh-CN')])},
          chinese: {
            texts: zhCN,
            firstScreenModule: ${JSON.stringify(path.join(here, 'chineseFirstScreen.ts'))},
            restModule: ${JSON.stringify(path.join(here, 'chineseRest.ts'))},
          },
        }),
      ],
      build: {
        outDir: ${JSON.stringify(out)},
        modulePreload: false,
        rollupOptions: {
          input: ${JSON.stringify(path.join(work, 'main.ts'))},
          output: { entryFileNames: 'main.js', chunkFileNames: '[name]-[hash].js' },
          preserveEntrySignatures: 'exports-only',
        },
      },
    };`,
  );
  const vite = path.join(here, '../../node_modules/vite/bin/vite.js');
  execFileSync(process.execPath, [vite, 'build', '--config', config, work], { stdio: 'pipe' });
  files = Object.fromEntries(
    readdirSync(out).map((name) => [name, readFileSync(path.join(out, name), 'utf8')]),
  );
}, 60_000);

afterAll(() => rmSync(work, { recursive: true, force: true }));

const named = (prefix: string) => Object.keys(files).find((name) => name.startsWith(prefix))!;

describe('the first screen catalogue build', () => {
  it('keeps only the texts the first screen looks up in its scripts', () => {
    const firstScreen = Object.entries(files)
      // The entry and the lookup module it imports, which the build may give a script of its own.
      .filter(([name]) => name.startsWith('main') || name.startsWith('i18n'))
      .map(([, code]) => code)
      .join('\n');
    expect(firstScreen).toContain(en['nav.settings']);
    expect(firstScreen).toContain(en['status.inference.modeResearch']);
    expect(firstScreen).not.toContain(en['accountSecurity.subtitle']);
    expect(firstScreen).not.toContain(en['updates.bannerBody']);
    const rest = files[named('englishRest')]!;
    expect(rest).toContain(en['accountSecurity.subtitle']);
    expect(rest).not.toContain('"nav.settings"');
  });

  it('splits the Chinese catalogue on the same texts', () => {
    const first = files[named('chineseFirstScreen')]!;
    expect(first).toContain(zhCN['nav.settings']);
    expect(first).not.toContain(zhCN['accountSecurity.subtitle']);
    const rest = files[named('chineseRest')]!;
    expect(rest).toContain(zhCN['accountSecurity.subtitle']);
    expect(rest).not.toContain('"nav.settings"');
  });

  it('makes a later script that uses the rest load it before it runs', () => {
    expect(files[named('panel')]).toMatch(/^import\s*"\.\/englishRest-[\w-]+\.js"/);
  });

  it('shows every text in the built page: the first screen at once, the rest with the panel', () => {
    const seen = JSON.parse(
      execFileSync(
        process.execPath,
        ['--input-type=module', '-e', visit, path.join(out, 'main.js')],
        {
          encoding: 'utf8',
        },
      ),
    );
    expect(seen).toEqual({
      first: en['nav.settings'],
      mode: en['status.inference.modeFast'],
      // Asked for by the first screen before the rest came: empty, never the key.
      laterBefore: '',
      plainText: 'Plain words.',
      panel: en['accountSecurity.subtitle'],
      laterAfter: en['accountSecurity.subtitle'],
      chineseFirst: zhCN['nav.settings'],
      // A Chinese text of the rest before it came: English meanwhile.
      chineseLaterBefore: en['accountSecurity.subtitle'],
      chineseLaterAfter: zhCN['accountSecurity.subtitle'],
    });
  });
});

describe('a page shown in Chinese', () => {
  it('runs a later script only once its Chinese texts are there', () => {
    const seen = JSON.parse(
      execFileSync(
        process.execPath,
        ['--input-type=module', '-e', visitInChinese, path.join(out, 'main.js')],
        { encoding: 'utf8' },
      ),
    );
    expect(seen).toEqual({ panel: zhCN['accountSecurity.subtitle'] });
  });

  it('keeps the Chinese scripts free of the English rest they would wait on', () => {
    for (const prefix of ['chineseFirstScreen', 'chineseRest'])
      expect(files[named(prefix)]).not.toMatch(/englishRest/);
  });
});

describe('firstScreenChunkNames', () => {
  it('is the entries and what they import statically, however deep', () => {
    const chunks = {
      'main.js': { isEntry: true, imports: ['react.js'] },
      'react.js': { isEntry: false, imports: ['shared.js'] },
      'shared.js': { isEntry: false, imports: ['main.js'] },
      'panel.js': { isEntry: false, imports: ['shared.js'] },
    };
    expect([...firstScreenChunkNames(chunks)].sort()).toEqual(['main.js', 'react.js', 'shared.js']);
  });
});
