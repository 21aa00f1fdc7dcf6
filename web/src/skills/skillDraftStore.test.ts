import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import {
  MarkdownSkillStore,
  parseSkillDraftMarkdown,
  renderSkillDraftMarkdown,
} from './skillDraftMarkdown';
import {
  clearSkillDraft,
  loadSkillDraft,
  registerMarkdownSkillStore,
  resetWebDraftAreaForTests,
  saveSkillDraft,
  skillDraftHint,
  skillDraftSavedNotice,
} from './skillDraftStore';
import type { SkillDraftRecord } from './skillDraftForm';

const when = Date.parse('2025-03-04T09:15:02.120Z');

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetWebDraftAreaForTests();
});
afterEach(() => {
  delete window.__QUORVEL_SHELL__;
  delete window.__QUORVEL_DESKTOP__;
  delete (window as { Capacitor?: unknown }).Capacitor;
  registerMarkdownSkillStore(null);
});

describe('page markdown draft', () => {
  it('writes the documented lines and ends with one line break', () => {
    const text = renderSkillDraftMarkdown({
      title: 'Ship it',
      description: '  Release steps  ',
      stepsText: 'Build\n\n  Tag: v1 \nsay "hi"\n#1\nit\'s',
      publishedSkillId: 'sk-1',
      publishedSemver: '1.0.0',
      updatedAt: when,
    });
    expect(text).toBe(
      [
        '---',
        'quorvelSkillDraft: 1',
        'title: "Ship it"',
        'description: "  Release steps  "',
        'updatedAt: "2025-03-04T09:15:02.120Z"',
        'publishedSkillId: sk-1',
        'publishedSemver: 1.0.0',
        'steps:',
        '  - Build',
        '  - "Tag: v1"',
        '  - "say \\"hi\\""',
        '  - "#1"',
        '  - "it\'s"',
        '---',
        '',
        '# Ship it',
        '',
        'Release steps',
        '',
        '## Steps',
        '',
        '1. Build',
        '2. Tag: v1',
        '3. say "hi"',
        '4. #1',
        "5. it's",
        '',
      ].join('\n'),
    );
    expect(parseSkillDraftMarkdown(text)).toEqual({
      title: 'Ship it',
      description: '  Release steps  ',
      stepsText: 'Build\nTag: v1\nsay "hi"\n#1\nit\'s',
      publishedSkillId: 'sk-1',
      publishedSemver: '1.0.0',
      updatedAt: when,
    });
  });

  it('an empty title gives "title: " and the heading "Skill draft"', () => {
    const text = renderSkillDraftMarkdown({
      title: '',
      description: '',
      stepsText: '',
      updatedAt: when,
    });
    expect(text).toContain('\ntitle: \n');
    expect(text.endsWith('---\n\n# Skill draft\n')).toBe(true);
  });

  it.each([
    {
      name: 'CR LF line ends',
      text: '---\r\nquorvelSkillDraft: 1\r\ntitle: A\r\nsteps:\r\n  - x\r\n---\r\n\r\n# A\r\n',
      title: 'A',
    },
    {
      name: 'marker "true"',
      text: '---\nquorvelSkillDraft: true\ntitle: A\n---\n\n# A\n',
      title: 'A',
    },
    { name: 'marker "2"', text: '---\nquorvelSkillDraft: 2\ntitle: A\n---\n\n# A\n', title: null },
    {
      name: "the host's own format",
      text: '---\nquorvel_skill_draft: 1\ntitle: A\n---\n\n# A\n',
      title: null,
    },
    { name: 'no closing line', text: '---\nquorvelSkillDraft: 1\ntitle: A\n', title: null },
    { name: 'not front matter', text: '# A', title: null },
  ])('reading: $name', ({ text, title }) => {
    const record = parseSkillDraftMarkdown(text, 7);
    expect(record?.title ?? null).toBe(title);
    if (record && !text.includes('updatedAt')) expect(record.updatedAt).toBe(7);
  });
});

describe('MarkdownSkillStore', () => {
  it('lays out the folders and README once, saves, loads, copies and clears', async () => {
    const volume = new MemoryMarkdownVolume();
    const store = new MarkdownSkillStore(volume, () => when);
    expect(await store.loadDraft('new')).toBeNull();
    expect(volume.files.get('README.txt')).toMatch(/^Quorvel — data folder\n/);
    volume.files.set('README.txt', 'mine');
    await store.saveDraft({ title: 'T', description: '', stepsText: 'a', updatedAt: 1 });
    expect(volume.files.get('README.txt')).toBe('mine');
    expect(await store.loadDraft('  ')).toEqual({
      title: 'T',
      description: '',
      stepsText: 'a',
      updatedAt: when,
    });
    await store.savePublishedCache({
      id: ' p1 ',
      title: 'P',
      description: 'd',
      steps: ['x'],
      semver: '2.0.0',
    });
    expect(
      parseSkillDraftMarkdown(volume.files.get('skills/published/p1.skill.md')!),
    ).toMatchObject({
      publishedSkillId: ' p1 ',
      publishedSemver: '2.0.0',
      stepsText: 'x',
    });
    await store.clearDraft('new');
    expect(volume.files.has('skills/drafts/new.skill.md')).toBe(false);
  });
});

describe('draft store choice and web storage', () => {
  const record: SkillDraftRecord = { title: 'W', description: '', stepsText: 's', updatedAt: 1 };

  it('hosted web: drafts in the tab only, under the "new" key, cleared by key', async () => {
    await saveSkillDraft(record);
    expect(JSON.parse(sessionStorage.getItem('quorvel.skill-draft.v1:new')!)).toMatchObject({
      title: 'W',
    });
    expect(localStorage.length).toBe(0);
    expect(await loadSkillDraft('new')).toMatchObject({ title: 'W' });
    sessionStorage.setItem('quorvel.skill-draft.v1:bad', '{"title": 3}');
    expect(await loadSkillDraft('bad')).toBeNull();
    await clearSkillDraft('new');
    expect(sessionStorage.getItem('quorvel.skill-draft.v1:new')).toBeNull();
    expect(skillDraftHint('en')).toMatch(/browser tab/);
    expect(skillDraftSavedNotice('en')).toBe('Draft saved in this tab.');
  });

  it('desktop: a draft left in web storage moves into the host store once', async () => {
    const files = new Map<string, SkillDraftRecord>();
    const shell = installFakeShell({
      desktop_load_skill_draft: (a) => files.get(a.draftKey as string) ?? null,
      desktop_save_skill_draft: (a) => {
        const r = a.record as SkillDraftRecord;
        files.set(r.publishedSkillId ?? 'new', r);
        return null;
      },
    });
    sessionStorage.setItem('quorvel.skill-draft.v1:new', JSON.stringify(record));
    expect(await loadSkillDraft('new')).toMatchObject({ title: 'W' });
    expect(files.get('new')).toMatchObject({ title: 'W' });
    expect(sessionStorage.getItem('quorvel.skill-draft.v1:new')).toBeNull();
    expect(localStorage.getItem('quorvel.skill-draft.v1:new')).toBeNull();
    expect(await loadSkillDraft('new')).toMatchObject({ title: 'W' });
    expect(shell.calls.filter((c) => c.cmd === 'desktop_save_skill_draft')).toHaveLength(1);
    expect(skillDraftSavedNotice('en')).toBe('Draft saved in your data folder.');
  });

  it('mobile shell without a data folder: session drafts move to local storage, unless already there', async () => {
    (window as { Capacitor?: unknown }).Capacitor = {
      isNativePlatform: () => true,
      getPlatform: () => 'android',
    };
    sessionStorage.setItem(
      'quorvel.skill-draft.v1:a',
      JSON.stringify({ ...record, title: 'session' }),
    );
    sessionStorage.setItem(
      'quorvel.skill-draft.v1:b',
      JSON.stringify({ ...record, title: 'session' }),
    );
    localStorage.setItem('quorvel.skill-draft.v1:b', JSON.stringify({ ...record, title: 'local' }));
    expect(await loadSkillDraft('a')).toMatchObject({ title: 'session' });
    expect(await loadSkillDraft('b')).toMatchObject({ title: 'local' });
    expect(sessionStorage.length).toBe(0);
    expect(skillDraftHint('en')).toMatch(/^Saved locally on this device/);
    registerMarkdownSkillStore(new MarkdownSkillStore(new MemoryMarkdownVolume()));
    expect(skillDraftHint('en')).toMatch(/skills\/drafts/);
  });
});
