import { describe, expect, it } from 'vitest';
import { en } from './en';
import quotedEnglishTexts from './quotedEnglishTexts.json';
import { zhCN } from './zh-CN';

const english: Record<string, string> = en;
const chinese: Record<string, string> = zhCN;
const keys = Object.keys(english);

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]!).sort();
}

const namespaceSizes: [string, number][] = [
  ['app', 3],
  ['common', 19],
  ['nav', 10],
  ['sidebar', 9],
  ['topbar', 9],
  ['banner', 3],
  ['storage', 1],
  ['userIntro', 15],
  ['gate', 11],
  ['hostedWeb', 13],
  ['previewPass', 11],
  ['reminder', 6],
  ['diagnostics', 8],
  ['updates', 16],
  ['checkout', 16],
  ['auth', 172],
  ['accountSecurity', 61],
  ['passkeyNudge', 4],
  ['settings', 365],
  ['chat', 98],
  ['composer', 44],
  ['attach', 9],
  ['slash', 15],
  ['status', 58],
  ['alert', 56],
  ['guard', 14],
  ['inference', 5],
  ['threadQuality', 10],
  ['imageEdit', 17],
  ['vaultImage', 3],
  ['confidential', 162],
  ['trustStatus', 91],
  ['search', 100],
  ['searchQuery', 5],
  ['urlFetch', 26],
  ['localInference', 38],
  ['mcp', 4],
  ['agentTeams', 35],
  ['folder', 88],
  ['sharedContext', 25],
  ['skills', 45],
  ['schedule', 19],
];

const fragmentKeys = [
  'settings.envDesktop',
  'settings.envMobileApp',
  'settings.envMobileAppNoFolder',
  'settings.envWeb',
  'composer.searchResearchPro',
  'composer.searchResearchLocal',
  'confidential.unhealthySuffix',
  'confidential.kivEmpty.reasonFinish',
  'confidential.kivEmpty.reasonNoTokens',
  'alert.autoOrganizeMoreSuffix',
  'skills.draftUnpublished',
  'skills.draftMatches',
];

const lineBreakKeys = [
  'skills.stepsPlaceholder',
  'attach.visionConfidentialConfirm',
  'attach.visionSwitchConfirm',
  'attach.visionNoModelConfirm',
  'alert.newChatNotSavedBody',
  'imageEdit.alert.invalidPlanBody',
];

const equalInBothLocales = [
  'app.name',
  'common.appName',
  'chat.assistantName',
  'settings.languageEn',
  'settings.languageZh',
  'settings.mcp',
  'settings.mcpTitle',
  'inference.statusTee',
  'confidential.trustCpu',
  'trustStatus.reportCpu',
  'trustStatus.reportGpu',
  'confidential.githubTrustVllm',
  'confidential.githubTrustKiv',
  'confidential.trustKivGit',
  'confidential.trustKivHash',
  'confidential.trustBrantelHash',
  'settings.kivVersion',
  'settings.kivGit',
  'settings.kivNativePackage',
  'settings.kivFfiHash',
  'settings.brantelLibHash',
  'trustStatus.reportKivGit',
  'trustStatus.reportKivHash',
  'trustStatus.reportBrantelHash',
  'auth.badgeVelmoraShort',
  'search.clientUrlPlaceholder',
  'search.rawConsentReasonUpstream',
  'confidential.setup.enginesErrorBody',
  'status.agent.worker',
];

describe('catalogue shape', () => {
  it('has the same 1,719 keys in both locales', () => {
    expect(keys).toHaveLength(1719);
    expect(Object.keys(chinese).sort()).toEqual([...keys].sort());
  });

  it('has the namespaces in order with their sizes', () => {
    const sizes = new Map<string, number>();
    for (const key of keys) {
      const namespace = key.split('.')[0]!;
      sizes.set(namespace, (sizes.get(namespace) ?? 0) + 1);
    }
    expect([...sizes]).toEqual(namespaceSizes);
  });

  it('has keys of two to four segments', () => {
    const bySegments = { 2: 0, 3: 0, 4: 0 } as Record<number, number>;
    for (const key of keys) bySegments[key.split('.').length]! += 1;
    expect(bySegments).toEqual({ 2: 1116, 3: 564, 4: 39 });
  });

  it('gives every key a non-empty text in both locales', () => {
    const empty = keys.filter((key) => !english[key]!.trim() || !chinese[key]!.trim());
    expect(empty).toEqual([]);
  });
});

describe('placeholders', () => {
  it('are the same in both locales for every key', () => {
    const mismatches = keys
      .filter((key) => placeholders(english[key]!).join() !== placeholders(chinese[key]!).join())
      .map((key) => ({ key, en: placeholders(english[key]!), zh: placeholders(chinese[key]!) }));
    expect(mismatches).toEqual([]);
  });

  it('occur in 152 English texts under 71 names', () => {
    const withPlaceholders = keys.filter((key) => placeholders(english[key]!).length > 0);
    const names = new Set(keys.flatMap((key) => placeholders(english[key]!)));
    expect(withPlaceholders).toHaveLength(152);
    expect(names.size).toBe(71);
  });

  it('are always well formed', () => {
    const broken = keys.filter((key) =>
      [english[key]!, chinese[key]!].some(
        (text) => text.replace(/\{\{\w+\}\}/g, '').match(/\{\{|\}\}/) !== null,
      ),
    );
    expect(broken).toEqual([]);
  });
});

describe('special texts', () => {
  it('begins with a space exactly for the twelve English fragments', () => {
    expect(keys.filter((key) => english[key]!.startsWith(' ')).sort()).toEqual(
      [...fragmentKeys].sort(),
    );
  });

  it.each(fragmentKeys.filter((key) => english[key]!.startsWith(' (')))(
    '%s uses full-width parentheses without a leading space in Chinese',
    (key) => {
      expect(chinese[key]).toMatch(/^（.*）$/);
    },
  );

  it('has line breaks in exactly six English texts, kept in Chinese', () => {
    expect(keys.filter((key) => english[key]!.includes('\n')).sort()).toEqual(
      [...lineBreakKeys].sort(),
    );
    for (const key of lineBreakKeys) {
      expect(chinese[key]!.split('\n').length, key).toBe(english[key]!.split('\n').length);
    }
  });

  it.each(equalInBothLocales)('%s reads the same in both locales', (key) => {
    expect(chinese[key]).toBe(english[key]);
  });

  it('names the product Quorvel everywhere', () => {
    const offBrand = keys.filter((key) =>
      [english[key]!, chinese[key]!].some(
        // Server setting names (QUORVEL_GUARD_MODEL) keep their own spelling.
        (text) => /quorvel/i.test(text) && !/Quorvel|quorvel[-.]|QUORVEL_[A-Z]/.test(text),
      ),
    );
    expect(offBrand).toEqual([]);
  });
});

describe('quoted English texts', () => {
  const quoted = Object.entries(quotedEnglishTexts as Record<string, string>);

  it('covers the quoted keys', () => {
    expect(quoted.length).toBeGreaterThan(600);
  });

  it('match the catalogue exactly', () => {
    const differing = quoted
      .filter(([key, text]) => english[key] !== text)
      .map(([key, text]) => ({ key, expected: text, actual: english[key] }));
    expect(differing).toEqual([]);
  });
});
