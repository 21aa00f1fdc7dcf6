import { describe, expect, it } from 'vitest';
import { catalogueKeysIn } from './catalogueKeyScan';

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
