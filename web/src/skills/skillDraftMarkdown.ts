// The page's own skill draft file ("*.skill.md" with a small front matter), written where the
// page keeps drafts on a volume of its own (the mobile data folder).
import type { MarkdownVolume } from '@/vault/markdownVolume';
import type { CatalogueSkill, SkillDraftRecord } from './skillDraftForm';
import { parseStepsText } from './skillDraftForm';
import type { SkillStore } from './skillDraftStore';

export function quoteSkillYamlValue(value: string): string {
  const needsQuotes = /[\n:"'# ]/.test(value) || value !== value.trim();
  return needsQuotes ? JSON.stringify(value) : value;
}

export function unquoteSkillYamlValue(value: string): string {
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    try {
      const parsed: unknown = JSON.parse(value);
      if (typeof parsed === 'string') return parsed;
    } catch {
      // taken literally below
    }
    return value.slice(1, -1);
  }
  if (value.length >= 2 && value.startsWith("'") && value.endsWith("'")) return value.slice(1, -1);
  return value;
}

export function renderSkillDraftMarkdown(record: SkillDraftRecord): string {
  const steps = parseStepsText(record.stepsText);
  const lines = [
    '---',
    'quorvelSkillDraft: 1',
    `title: ${quoteSkillYamlValue(record.title)}`,
    `description: ${quoteSkillYamlValue(record.description)}`,
    `updatedAt: ${quoteSkillYamlValue(new Date(record.updatedAt).toISOString())}`,
  ];
  if (record.publishedSkillId !== undefined)
    lines.push(`publishedSkillId: ${quoteSkillYamlValue(record.publishedSkillId)}`);
  if (record.publishedSemver !== undefined)
    lines.push(`publishedSemver: ${quoteSkillYamlValue(record.publishedSemver)}`);
  lines.push('steps:');
  for (const step of steps) lines.push(`  - ${quoteSkillYamlValue(step)}`);
  const title = record.title.trim();
  lines.push('---', '', `# ${title === '' ? 'Skill draft' : title}`, '');
  const description = record.description.trim();
  if (description !== '') lines.push(description, '');
  if (steps.length > 0) {
    lines.push('## Steps', '');
    steps.forEach((step, index) => lines.push(`${index + 1}. ${step}`));
    lines.push('');
  }
  return `${lines.join('\n').replace(/\n+$/, '')}\n`;
}

type FrontMatter = Map<string, string | string[]>;

export function parseSkillFrontMatter(text: string): FrontMatter {
  const values: FrontMatter = new Map();
  let steps: string[] | null = null;
  for (const raw of text.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (steps && line.startsWith('  - ')) {
      steps.push(unquoteSkillYamlValue(line.slice(4).trim()).trim());
      continue;
    }
    const match = /^([A-Za-z0-9_]+):\s*(.*)$/.exec(line);
    if (!match) continue;
    const key = match[1]!;
    const value = match[2]!.trim();
    if (key === 'steps' && value === '') {
      steps = [];
      values.set('steps', steps);
      continue;
    }
    steps = null;
    values.set(key, unquoteSkillYamlValue(value));
  }
  return values;
}

export function parseSkillDraftMarkdown(text: string, now = Date.now()): SkillDraftRecord | null {
  let body = text.trim();
  if (!body.startsWith('---')) return null;
  const opening = /^---\r?\n/.exec(body);
  if (opening) body = body.slice(opening[0].length);
  const close = /\r?\n---\r?\n/.exec(body);
  if (!close) return null;
  const values = parseSkillFrontMatter(body.slice(0, close.index));
  const marker = values.get('quorvelSkillDraft');
  if (marker !== '1' && marker !== 'true') return null;
  const text_ = (key: string) => {
    const value = values.get(key);
    return typeof value === 'string' ? value : undefined;
  };
  const steps = values.get('steps');
  const record: SkillDraftRecord = {
    title: text_('title') ?? '',
    description: text_('description') ?? '',
    stepsText: Array.isArray(steps) ? steps.join('\n') : '',
    updatedAt: now,
  };
  const id = text_('publishedSkillId');
  if (id !== undefined) record.publishedSkillId = id;
  const semver = text_('publishedSemver');
  if (semver !== undefined) record.publishedSemver = semver;
  const when = text_('updatedAt');
  if (when !== undefined && !Number.isNaN(Date.parse(when))) record.updatedAt = Date.parse(when);
  return record;
}

const ROOT_README = [
  'Quorvel — data folder',
  '',
  '• chats/ — each chat is a subfolder with conversation.md (and optional scheduled.json).',
  '  Legacy installs may still use conversations/ instead of chats/.',
  '• skills/drafts/ — unpublished skill drafts (*.skill.md); not on Arbello until you publish in the app.',
  '• skills/published/ — local copies of skills you opened or published (*.skill.md).',
  '',
  'You can edit these files in any text editor; keep YAML frontmatter intact so the app can read them.',
  '',
].join('\n');

function draftPath(key: string): string {
  const trimmed = key.trim();
  return `skills/drafts/${trimmed === '' ? 'new' : trimmed}.skill.md`;
}

/** The draft store over a volume of the page's own (the mobile data folder). */
export class MarkdownSkillStore implements SkillStore {
  constructor(
    private readonly volume: MarkdownVolume,
    private readonly now: () => number = Date.now,
  ) {}

  private async layout(): Promise<void> {
    await this.volume.mkdir('skills/drafts');
    await this.volume.mkdir('skills/published');
    const names = await this.volume.listNames('');
    const hasReadme = names.some((name) => {
      const lower = name.toLowerCase();
      return lower === 'readme.txt' || lower === 'readme.txt.md';
    });
    if (!hasReadme) await this.volume.writeUtf8('README.txt', ROOT_README);
  }

  async loadDraft(key: string): Promise<SkillDraftRecord | null> {
    await this.layout();
    const text = await this.volume.readUtf8(draftPath(key));
    return text === null ? null : parseSkillDraftMarkdown(text, this.now());
  }

  async saveDraft(record: SkillDraftRecord): Promise<void> {
    await this.layout();
    const key = record.publishedSkillId ?? 'new';
    await this.volume.writeUtf8(
      draftPath(key),
      renderSkillDraftMarkdown({ ...record, updatedAt: this.now() }),
    );
  }

  async clearDraft(key: string): Promise<void> {
    const path = draftPath(key);
    if (await this.volume.exists(path)) await this.volume.removeFile(path);
  }

  async savePublishedCache(skill: CatalogueSkill): Promise<void> {
    await this.layout();
    const record: SkillDraftRecord = {
      title: skill.title,
      description: skill.description,
      stepsText: (skill.steps ?? []).join('\n'),
      publishedSkillId: skill.id,
      publishedSemver: skill.semver,
      updatedAt: this.now(),
    };
    await this.volume.writeUtf8(
      `skills/published/${skill.id.trim()}.skill.md`,
      renderSkillDraftMarkdown(record),
    );
  }
}
