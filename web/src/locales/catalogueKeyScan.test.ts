import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { catalogueKeysIn } from './catalogueKeyScan';
import { en } from './en';

const catalogue = new Set([
  'nav.settings',
  'nav.newChat',
  'status.inference.modeFast',
  'status.inference.modeExpert',
  'status.mcpTool',
  'settings.title',
  'settings.mcpRegion.eu',
  'settings.mcpRegion.us',
  'topbar.model',
]);

describe('catalogueKeysIn', () => {
  it.each([
    { name: 'single quotes', code: `t('nav.settings')`, keys: ['nav.settings'] },
    { name: 'double quotes', code: `t("nav.settings")`, keys: ['nav.settings'] },
    { name: 'plain template', code: 't(`nav.settings`)', keys: ['nav.settings'] },
    {
      name: 'keys in a table and a conditional',
      code: `const K = { a: "nav.newChat" }; t(x ? 'settings.title' : "topbar.model")`,
      keys: ['nav.newChat', 'settings.title', 'topbar.model'],
    },
    {
      name: 'a template builds keys under its head',
      code: 't(`status.inference.${mode}`)',
      keys: ['status.inference.modeExpert', 'status.inference.modeFast'],
    },
    {
      name: 'a head that ends inside a name',
      code: 't(`settings.mcp${"Region"}.eu`)',
      keys: ['settings.mcpRegion.eu', 'settings.mcpRegion.us'],
    },
    { name: 'a head without a dot builds no keys', code: 'x(`status${a}`)', keys: [] },
    {
      name: 'a plain string that is only a prefix is no key',
      code: `key.startsWith('settings.') ? t(key) : key`,
      keys: [],
    },
    { name: 'unknown names', code: `t('nav.nothing'); t('nav')`, keys: [] },
    { name: 'a key in longer text', code: `"see nav.settings here"`, keys: [] },
    {
      name: 'apostrophes before a key',
      code: `// the user's choice\nconst it's = 0; t('nav.settings')`,
      keys: ['nav.settings'],
    },
    {
      name: 'minified, keys next to each other',
      code: `t("nav.settings"),t("nav.newChat")+"topbar.model"in o`,
      keys: ['nav.newChat', 'nav.settings', 'topbar.model'],
    },
  ])('$name', ({ code, keys }) => {
    expect([...catalogueKeysIn(code, catalogue)].sort()).toEqual(keys);
  });
});

// The first screen's build keeps a family of keys only when its code writes the family's start
// ("status.${code}"); a key put together in another way would be missing before the rest loads.
describe("the page's code", () => {
  const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const keys = Object.keys(en);
  const catalogues = [path.join(source, 'locales', 'en'), path.join(source, 'locales', 'zh-CN')];

  function pageModules(folder: string): string[] {
    return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) return catalogues.includes(file) ? [] : pageModules(file);
      return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [file] : [];
    });
  }

  function keysBuiltWithoutTheirStart(code: string): string[] {
    const found: string[] = [];
    // A template that starts a key without its namespace and dot: `settings${part}`.
    for (const [text, head] of code.matchAll(/`([A-Za-z][\w-]*)\$\{/g))
      if (head!.length >= 3 && keys.some((key) => key.startsWith(head!))) found.push(text);
    // A template that ends a key after a substitution: `${namespace}.title`.
    for (const [text, tail] of code.matchAll(/`\$\{[^}`]*\}(\.[\w.-]+)`/g))
      if (keys.some((key) => key.endsWith(tail!))) found.push(text);
    // A key joined with "+": 'status.' + code.
    for (const [text, , head] of code.matchAll(/(['"])([A-Za-z][\w.-]*\.)\1\s*\+/g))
      if (keys.some((key) => key.startsWith(head!))) found.push(text);
    return found;
  }

  it('builds catalogue keys only from a written start', () => {
    const found = pageModules(source).flatMap((file) =>
      keysBuiltWithoutTheirStart(readFileSync(file, 'utf8')).map(
        (text) => `${path.relative(source, file)}: ${text}`,
      ),
    );
    expect(found).toEqual([]);
  });

  it.each([
    { code: 't(`settings${tab}`)', found: ['`settings${'] },
    { code: 't(`${area}.title`)', found: ['`${area}.title`'] },
    { code: "t('status.' + code)", found: ["'status.' +"] },
    { code: 't(`status.${code}`); `v${semver}`; `${url}.sig`', found: [] },
  ])('finds a key built without its start in $code', ({ code, found }) => {
    expect(keysBuiltWithoutTheirStart(code)).toEqual(found);
  });
});
