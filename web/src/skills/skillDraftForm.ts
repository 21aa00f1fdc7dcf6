// What a skill is on the page: the catalogue's record, the skill attached to a message, and
// the editor's form with the rules the sheet applies to it.

/** A skill as the catalogue returns it (the catalogue may send more fields). */
export interface CatalogueSkill {
  id: string;
  title: string;
  description: string;
  steps?: string[];
  semver: string;
  creator_id?: string;
  updated_at?: string;
  [extra: string]: unknown;
}

/** The skill attached to one message. */
export type PendingSkill =
  | {
      kind: 'published';
      id: string;
      title: string;
      description: string;
      steps: string[];
      semver: string;
    }
  | {
      kind: 'draft';
      title: string;
      description: string;
      steps: string[];
      draftKey: string;
      publishedSkillId?: string;
    };

/** The record every draft store keeps; the key is "new" or the catalogue id being edited. */
export interface SkillDraftRecord {
  title: string;
  description: string;
  stepsText: string;
  publishedSkillId?: string;
  publishedSemver?: string;
  updatedAt: number;
}

/** The editor's three texts as typed. */
export interface SkillDraftForm {
  title: string;
  description: string;
  stepsText: string;
}

export interface SkillPayload {
  title: string;
  description: string;
  steps: string[];
}

function isText(value: unknown): value is string {
  return typeof value === 'string';
}

function isTextList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every(isText);
}

/** Whether a value read back from storage is a pending skill. */
export function isPendingSkill(value: unknown): value is PendingSkill {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  if (v.kind === 'published')
    return (
      isText(v.id) &&
      isText(v.title) &&
      isText(v.description) &&
      isText(v.semver) &&
      isTextList(v.steps)
    );
  if (v.kind === 'draft') return isText(v.title) && isText(v.description) && isTextList(v.steps);
  return false;
}

/** The steps of a steps text: its trimmed lines that are not empty. */
export function parseStepsText(stepsText: string): string[] {
  return stepsText
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

export function isDraftUsable(form: SkillDraftForm): boolean {
  return form.title.trim() !== '' && parseStepsText(form.stepsText).length > 0;
}

export function isDraftDirty(form: SkillDraftForm, baseline?: SkillDraftForm | null): boolean {
  if (baseline)
    return (
      form.title !== baseline.title ||
      form.description !== baseline.description ||
      form.stepsText !== baseline.stepsText
    );
  return form.title.trim() !== '' || form.description.trim() !== '' || form.stepsText.trim() !== '';
}

export function skillToDraftForm(skill: CatalogueSkill): SkillDraftForm {
  return {
    title: skill.title,
    description: skill.description,
    stepsText: (skill.steps ?? []).join('\n'),
  };
}

export function toSkillPayload(form: SkillDraftForm): SkillPayload {
  return {
    title: form.title.trim(),
    description: form.description.trim(),
    steps: parseStepsText(form.stepsText),
  };
}
