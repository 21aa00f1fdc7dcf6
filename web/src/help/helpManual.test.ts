import { describe, expect, it } from 'vitest';
import {
  helpManualVersion,
  helpSectionsForLocale,
  parseArticle,
  privacyIntroText,
  slugifyTitle,
} from './helpManual';

// English id, English title, Chinese title (null: the article exists in English only).
const manual: [string, string, string | null][] = [
  ['chats-and-folders--chats-and-folders', 'Chats and folders', '对话与文件夹'],
  ['chats-and-folders--storage-by-platform', 'Storage by platform', '各平台存储'],
  ['chats-and-folders--folders-and-auto-organize', 'Folders and auto-organize', '文件夹与自动整理'],
  ['chats-and-folders--scheduled-tasks', 'Scheduled tasks', '定时任务'],
  ['confidential-mode--confidential-mode', 'Confidential mode', '机密模式'],
  ['confidential-mode--what-it-does-proof-layer', 'What it does (proof layer)', '作用（证据层）'],
  ['confidential-mode--top-bar-vs-settings', 'Top bar vs Settings', '顶部栏与设置'],
  ['confidential-mode--requirements', 'Requirements', '条件'],
  ['confidential-mode--platforms', 'Platforms', '平台'],
  ['doc-attachments--document-attachments', 'Document attachments', null],
  ['doc-attachments--attach-to-a-message', 'Attach to a message', null],
  ['doc-attachments--team-reference-vault', 'Team reference vault', null],
  [
    'doc-attachments--multi-device-and-sync-mvp-vs-later',
    'Multi-device and sync (MVP vs later)',
    null,
  ],
  ['doc-attachments--limits', 'Limits', null],
  ['getting-started--getting-started', 'Getting started', '入门'],
  ['getting-started--what-is-quorvel', 'What is Quorvel?', 'Quorvel 是什么？'],
  ['getting-started--first-steps', 'First steps', '第一步'],
  ['getting-started--slash-commands', 'Slash commands', '斜杠命令'],
  ['platforms--platforms', 'Platforms', '平台差异'],
  ['platforms--web', 'Web', '网页'],
  ['platforms--desktop', 'Desktop', '桌面'],
  ['platforms--mobile-ios-android', 'Mobile (iOS / Android)', '移动（iOS / Android）'],
  ['privacy-intro--privacy-intro', 'Privacy intro', '隐私介绍'],
  ['privacy-intro--who-i-am', 'Who I am', '我是谁'],
  ['privacy-intro--how-i-protect-your-privacy', 'How I protect your privacy', '我如何保护你的隐私'],
  ['privacy-intro--local-vs-confidential', 'Local vs confidential', '本地与机密'],
  ['privacy-intro--what-to-do-next', 'What to do next', '接下来'],
  ['search--web-search', 'Web search', '网页搜索'],
  ['search--thread-search-controls', 'Thread search controls', '对话内搜索控制'],
  ['search--how-queries-are-built', 'How queries are built', '查询如何生成'],
  ['search--settings', 'Settings', '设置'],
  ['search--local-ollama-web-search', 'Local Ollama + web search', '本地 Ollama + 网页搜索'],
  ['search--privacy', 'Privacy', '隐私'],
  ['settings--settings', 'Settings', '设置'],
  ['settings--inference-mode-top-bar', 'Inference mode (top bar)', '推理模式（顶部栏）'],
  ['settings--models-and-api', 'Models and API', '模型与 API'],
  ['settings--web-search', 'Web search', '网页搜索'],
  ['settings--reply-limits-general', 'Reply limits (General)', '回复限制（常规）'],
  ['settings--language', 'Language', '语言'],
  ['settings--account', 'Account', '账户'],
  ['shared-context--shared-context', 'Shared context', '共享上下文'],
  ['shared-context--what-is-it', 'What is it?', '是什么？'],
  ['shared-context--how-to-use', 'How to use', '怎么用'],
  ['shared-context--with-skills', 'With skills', '与技能'],
  ['skills--skills', 'Skills', '技能 Skills'],
  ['skills--what-are-skills', 'What are skills?', '什么是技能？'],
  ['skills--public-skills', 'Public skills', '公开技能'],
  ['skills--drafts', 'Drafts', '草稿'],
  ['troubleshooting--troubleshooting', 'Troubleshooting', '故障排除'],
  [
    'troubleshooting--model-list-empty-or-chat-api-unreachable',
    'Model list empty or “Chat API unreachable”',
    '模型列表为空或显示「对话 API 不可达」',
  ],
  ['troubleshooting--confidential-unavailable', 'Confidential unavailable', '机密模式不可用'],
  [
    'troubleshooting--reply-stops-mid-answer-output-token-limit-continue',
    'Reply stops mid-answer (“output token limit” / Continue)',
    '回复中途停止（输出 token 上限 /「继续」）',
  ],
  ['troubleshooting--help-command', 'Help command', '帮助命令'],
];

describe('slugifyTitle', () => {
  it.each([
    ['What it does (proof layer)', 'what-it-does-proof-layer'],
    ['作用（证据层）', '作用-证据层'],
    ['Model list empty or “Chat API unreachable”', 'model-list-empty-or-chat-api-unreachable'],
    ['Local Ollama + web search', 'local-ollama-web-search'],
    ['Quorvel 是什么？', 'quorvel-是什么'],
    ['技能 Skills', '技能-skills'],
    ['  --Already--slugged--  ', 'already-slugged'],
    ['Étape 2: Café', 'étape-2-café'],
    ['!!!', ''],
  ])('%s → %s', (title, slug) => {
    expect(slugifyTitle(title)).toBe(slug);
  });
});

describe.each([
  { locale: 'en', sections: 53, articles: 11 },
  { locale: 'zh-CN', sections: 48, articles: 10 },
] as const)('the $locale document', ({ locale, sections, articles }) => {
  const document = helpSectionsForLocale(locale);
  const expected = manual.filter(([, , zhTitle]) => locale === 'en' || zhTitle !== null);

  it(`has ${sections} sections in ${articles} articles`, () => {
    expect(document).toHaveLength(sections);
    expect(new Set(document.map((s) => s.fileId)).size).toBe(articles);
  });

  it('has the sections of the manual in order with their titles and ids', () => {
    expect(document.map((s) => [s.fileId, s.title])).toEqual(
      expected.map(([id, enTitle, zhTitle]) => [
        id.split('--')[0],
        locale === 'en' ? enTitle : zhTitle,
      ]),
    );
    for (const section of document) {
      expect(section.id).toBe(`${section.fileId}--${slugifyTitle(section.title)}`);
      expect(section.locale).toBe(locale);
      expect(section.headings.at(-1)).toBe(section.title);
      expect(section.body).toBe(section.body.trim());
      expect(section.body).not.toBe('');
    }
    if (locale === 'en') expect(document.map((s) => s.id)).toEqual(expected.map(([id]) => id));
    expect(new Set(document.map((s) => s.id)).size).toBe(document.length);
  });

  it('starts each article with its heading line and keeps the article title in every path', () => {
    let article = '';
    for (const section of document) {
      if (section.fileId !== article) {
        article = section.fileId;
        expect(section.headings).toEqual([section.title]);
        expect(section.body.split('\n')[0]).toBe(`# ${section.title}`);
      } else {
        expect(section.headings).toHaveLength(2);
        expect(section.body).not.toMatch(/^#{1,2} /m);
      }
    }
  });

  it('names the product and the protocol', () => {
    const text = document.map((s) => s.body).join('\n');
    expect(text).toContain('Quorvel');
    expect(text).toContain('KIV');
  });
});

describe('helpSectionsForLocale', () => {
  it('serves English for any locale other than zh-CN', () => {
    expect(helpSectionsForLocale('fr')).toBe(helpSectionsForLocale('en'));
  });

  it('has document attachments only in English', () => {
    const attachments = (locale: string) =>
      helpSectionsForLocale(locale).filter((s) => s.fileId === 'doc-attachments');
    expect(attachments('en')).toHaveLength(5);
    expect(attachments('zh-CN')).toHaveLength(0);
  });
});

describe('privacyIntroText', () => {
  it.each(['en', 'zh-CN'])('joins the privacy sections of %s with blank lines', (locale) => {
    const bodies = helpSectionsForLocale(locale)
      .filter((s) => s.fileId === 'privacy-intro')
      .map((s) => s.body);
    expect(bodies).toHaveLength(5);
    expect(privacyIntroText(locale)).toBe(bodies.join('\n\n'));
  });

  it('begins with the heading line in English, then the four sections', () => {
    const text = privacyIntroText('en');
    expect(text.startsWith('# Privacy intro\n\n')).toBe(true);
    expect(text).toContain('### Your folder and history');
    expect(text.indexOf("I'm Quorvel")).toBeLessThan(
      text.indexOf('Confidential mode is the default'),
    );
  });
});

describe('parseArticle', () => {
  it('keeps third-level headings and fenced "## " lines inside a section', () => {
    const sections = parseArticle(
      'demo',
      'en',
      '# Demo\n\nIntro.\n\n## One\n\n### Sub\n\n```\n## not a section\n```\n\n## Two\nText\n',
    );
    expect(sections.map((s) => s.id)).toEqual(['demo--demo', 'demo--one', 'demo--two']);
    expect(sections[0]!.body).toBe('# Demo\n\nIntro.');
    expect(sections[1]!.body).toBe('### Sub\n\n```\n## not a section\n```');
  });

  it('rejects a file without an article heading', () => {
    expect(() => parseArticle('broken', 'en', 'no heading')).toThrow('does not start with "# "');
  });

  it('has version 1', () => {
    expect(helpManualVersion).toBe('1');
  });
});
