import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applySkillToMessages,
  draftFromChatTurn,
  formatSkillPrompt,
  postSkillAttachEvent,
} from './skillPrompt';
import { metricsAccountTier, usageEventUrl, usageMetricsUrl } from '@/gateway/usageEvents';
import {
  isDraftDirty,
  isDraftUsable,
  isPendingSkill,
  parseStepsText,
  toSkillPayload,
  type PendingSkill,
} from './skillDraftForm';

const published: PendingSkill = {
  kind: 'published',
  id: 'sk-1',
  title: 'Triage',
  description: ' Sort the inbox ',
  steps: ['Read', 'Label'],
  semver: '1.2.0',
};
const draft: PendingSkill = {
  kind: 'draft',
  title: 'Local',
  description: '',
  steps: [],
  draftKey: 'new',
};

describe('formatSkillPrompt', () => {
  it.each([
    {
      name: 'published skill',
      skill: published,
      text: '# Skill: Triage\n\nSort the inbox\n\n## Steps\n1. Read\n2. Label\n\n_Skill id: sk-1 · version: 1.2.0_',
    },
    {
      name: 'draft without description or steps',
      skill: draft,
      text: '# Skill: Local\n\n\n\n## Steps\n\n_Local draft skill (not published to Arbello yet)_',
    },
  ])('$name', ({ skill, text }) => {
    expect(formatSkillPrompt(skill)).toBe(text);
  });

  it('goes in front of the last user message, and nothing changes without a skill', () => {
    const messages = [
      { role: 'system' as const, content: 's' },
      { role: 'user' as const, content: 'do it' },
    ];
    expect(applySkillToMessages(messages, null)).toBe(messages);
    const merged = applySkillToMessages(messages, draft);
    expect(merged[0]).toEqual(messages[0]);
    expect(merged[1]!.content).toBe(`${formatSkillPrompt(draft)}\n\n---\n\ndo it`);
  });
});

describe('draftFromChatTurn', () => {
  const long = 'x'.repeat(600);
  it.each([
    {
      name: 'numbered list in the reply',
      user: '\n  How do I ship?\nsecond line',
      reply: 'Sure:\n1. Build it\n2) Test it\n- 3. Tag it\nDone.',
      title: 'Release',
      expected: {
        title: 'How do I ship?',
        description:
          'From chat: Release. Request: How do I ship?\nsecond line Review and edit steps before publishing to Arbello.',
        stepsText: 'Build it\nTest it\nTag it',
      },
    },
    {
      name: 'paragraphs when there is no list',
      user: '',
      reply: 'First   part\nstill first.\n\n\nSecond part.',
      title: '  Notes  ',
      expected: {
        title: 'Notes',
        description: 'From chat: Notes. Review and edit steps before publishing to Arbello.',
        stepsText: 'First part still first.\nSecond part.',
      },
    },
    {
      name: 'one step from the whole text, cut to 500',
      user: '   ',
      reply: long,
      title: '',
      expected: {
        title: 'Chat procedure',
        description: 'Review and edit steps before publishing to Arbello.',
        stepsText: `${'x'.repeat(499)}…`,
      },
    },
    {
      name: 'reasoning part is not a step source',
      user: 'q',
      reply: '<think>\n1. secret\n2. plan\n</think>\nJust answer.',
      title: null,
      expected: {
        title: 'q',
        description: 'Request: q Review and edit steps before publishing to Arbello.',
        stepsText: 'Just answer.',
      },
    },
  ])('$name', ({ user, reply, title, expected }) => {
    expect(draftFromChatTurn(user, reply, title)).toEqual(expected);
  });

  it('cuts the title to 72 and keeps at most 16 steps', () => {
    const reply = Array.from({ length: 20 }, (_, i) => `- step ${i + 1}`).join('\n');
    const d = draftFromChatTurn(`${'t '.repeat(50)}`, reply);
    expect(d.title.length).toBe(72);
    expect(d.title.endsWith('…')).toBe(true);
    expect(d.stepsText.split('\n')).toHaveLength(16);
  });
});

describe('draft form rules', () => {
  it.each([
    { form: { title: 'T', description: '', stepsText: ' \n a \n' }, usable: true },
    { form: { title: ' ', description: '', stepsText: 'a' }, usable: false },
    { form: { title: 'T', description: 'd', stepsText: '  \n\n ' }, usable: false },
  ])('usable: $usable for $form.title/$form.stepsText', ({ form, usable }) => {
    expect(isDraftUsable(form)).toBe(usable);
  });

  it('dirty against a baseline is exact, against none is any non-blank text', () => {
    const base = { title: 'a', description: 'b', stepsText: 'c' };
    expect(isDraftDirty({ ...base }, base)).toBe(false);
    expect(isDraftDirty({ ...base, title: 'a ' }, base)).toBe(true);
    expect(isDraftDirty({ title: ' ', description: '', stepsText: '\n' })).toBe(false);
    expect(isDraftDirty({ title: '', description: 'x', stepsText: '' })).toBe(true);
  });

  it('payload and steps', () => {
    expect(parseStepsText(' a \n\n b\r\n')).toEqual(['a', 'b']);
    expect(toSkillPayload({ title: ' T ', description: ' D ', stepsText: 'x\n y ' })).toEqual({
      title: 'T',
      description: 'D',
      steps: ['x', 'y'],
    });
  });

  it.each([
    [published, true],
    [draft, true],
    [{ ...published, semver: 3 }, false],
    [{ kind: 'draft', title: 't', description: 'd', steps: 'a' }, false],
    [{ kind: 'other', title: 't', description: 'd', steps: [] }, false],
    [null, false],
  ])('isPendingSkill %#', (value, ok) => {
    expect(isPendingSkill(value)).toBe(ok);
  });
});

describe('skill usage event', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [{ metricsIngestEnabled: false, metricsIngestUrl: 'https://m/x' }, 'https://a', null],
    [
      { metricsIngestEnabled: true, metricsIngestUrl: ' https://m/api/query/ ' },
      'https://a',
      'https://m/api/skill-attach',
    ],
    [
      { metricsIngestEnabled: true, metricsIngestUrl: 'https://m/ingest//' },
      'https://a',
      'https://m/ingest/skill-attach',
    ],
    [{ metricsIngestEnabled: true }, '', '/api/metrics/skill-attach'],
    [{ metricsIngestEnabled: true }, 'https://gw.example', null],
  ])('address for %j on base %s', (config, base, url) => {
    expect(usageEventUrl(usageMetricsUrl(config, base), 'skill-attach')).toBe(url);
  });

  it.each([
    {
      skill: published,
      tier: 'pro_plus',
      body: { skillKind: 'published', skillId: 'sk-1', accountTier: 'pro' },
    },
    { skill: draft, tier: 'standard', body: { skillKind: 'draft' } },
    {
      skill: { ...draft, publishedSkillId: 'p' } as PendingSkill,
      tier: 'free',
      body: { skillKind: 'draft', parentSkillId: 'p', accountTier: 'free' },
    },
  ])('body for $skill.kind with tier $tier', ({ skill, tier, body }) => {
    const fetchMock = vi.fn(() => Promise.reject(new TypeError('offline')));
    vi.stubGlobal('fetch', fetchMock);
    postSkillAttachEvent({ url: 'https://m/query', accountTier: metricsAccountTier(tier) }, skill);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://m/skill-attach');
    expect(init.keepalive).toBe(true);
    expect(JSON.parse(init.body as string)).toEqual(body);
  });
});
