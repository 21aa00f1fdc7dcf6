// Where the skills sheet keeps drafts and local copies of catalogue skills: the host's skill
// files on the desktop, the page's own files in the mobile data folder, web storage elsewhere
// (drafts only).
import { translate, type AppLocale } from '@/locales/i18n';
import { invoke } from '@/shell/hostBridge';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import type { CatalogueSkill, SkillDraftRecord } from './skillDraftForm';

export interface SkillStore {
  loadDraft(key: string): Promise<SkillDraftRecord | null>;
  saveDraft(record: SkillDraftRecord): Promise<void>;
  clearDraft(key: string): Promise<void>;
  savePublishedCache(skill: CatalogueSkill): Promise<void>;
}

/** The host's skill files (written atomically by the host). */
export class DesktopSkillStore implements SkillStore {
  loadDraft(draftKey: string): Promise<SkillDraftRecord | null> {
    return invoke<SkillDraftRecord | null>('desktop_load_skill_draft', { draftKey });
  }
  async saveDraft(record: SkillDraftRecord): Promise<void> {
    await invoke('desktop_save_skill_draft', { record });
  }
  async clearDraft(draftKey: string): Promise<void> {
    await invoke('desktop_clear_skill_draft', { draftKey });
  }
  async savePublishedCache(skill: CatalogueSkill): Promise<void> {
    await invoke('desktop_save_skill_published_cache', { skill });
  }
}

let registeredMarkdownStore: SkillStore | null = null;

/** The mobile data folder's store, registered while that folder is known. */
export function registerMarkdownSkillStore(store: SkillStore | null): void {
  registeredMarkdownStore = store;
}

export function activeSkillStore(): SkillStore | null {
  if (isDesktopShell()) return new DesktopSkillStore();
  if (isNativeMobile()) return registeredMarkdownStore;
  return null;
}

export const WEB_DRAFT_PREFIX = 'quorvel.skill-draft.v1:';
let sessionDraftsMoved = false;

function webDraftArea(): Storage | null {
  if (typeof window === 'undefined') return null;
  try {
    if (!isDesktopShell() && !isNativeMobile()) return window.sessionStorage;
    const local = window.localStorage;
    if (!sessionDraftsMoved) {
      sessionDraftsMoved = true;
      try {
        const session = window.sessionStorage;
        const keys: string[] = [];
        for (let i = 0; i < session.length; i += 1) {
          const key = session.key(i);
          if (key?.startsWith(WEB_DRAFT_PREFIX)) keys.push(key);
        }
        for (const key of keys) {
          const value = session.getItem(key);
          if (value !== null && local.getItem(key) === null) local.setItem(key, value);
          session.removeItem(key);
        }
      } catch {
        // ignored
      }
    }
    return local;
  } catch {
    return null;
  }
}

/** For tests: the next use of web storage moves session drafts again. */
export function resetWebDraftAreaForTests(): void {
  sessionDraftsMoved = false;
}

function readWebDraft(key: string): SkillDraftRecord | null {
  try {
    const text = webDraftArea()?.getItem(WEB_DRAFT_PREFIX + key);
    if (!text) return null;
    const value: unknown = JSON.parse(text);
    if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
    if (typeof (value as { title?: unknown }).title !== 'string') return null;
    return value as SkillDraftRecord;
  } catch {
    return null;
  }
}

function removeWebDraft(key: string): void {
  try {
    webDraftArea()?.removeItem(WEB_DRAFT_PREFIX + key);
  } catch {
    // ignored
  }
}

export async function loadSkillDraft(key: string): Promise<SkillDraftRecord | null> {
  const store = activeSkillStore();
  if (!store) return readWebDraft(key);
  const stored = await store.loadDraft(key);
  if (stored) return stored;
  const left = readWebDraft(key);
  if (!left) return null;
  await store.saveDraft(left);
  removeWebDraft(key);
  return left;
}

export async function saveSkillDraft(record: SkillDraftRecord): Promise<void> {
  const store = activeSkillStore();
  if (store) return store.saveDraft(record);
  try {
    const key = record.publishedSkillId ?? 'new';
    webDraftArea()?.setItem(
      WEB_DRAFT_PREFIX + key,
      JSON.stringify({ ...record, updatedAt: Date.now() }),
    );
  } catch {
    // ignored
  }
}

export async function clearSkillDraft(key: string): Promise<void> {
  const store = activeSkillStore();
  if (store) return store.clearDraft(key);
  removeWebDraft(key);
}

export async function savePublishedSkillCopy(skill: CatalogueSkill): Promise<void> {
  const store = activeSkillStore();
  if (store) await store.savePublishedCache(skill);
}

export function skillDraftHint(locale: AppLocale): string {
  if (activeSkillStore()) return translate(locale, 'skills.draftHintDataFolder');
  if (isDesktopShell() || isNativeMobile()) return translate(locale, 'skills.draftHintNative');
  return translate(locale, 'skills.draftHintBrowser');
}

export function skillDraftSavedNotice(locale: AppLocale): string {
  if (activeSkillStore()) return translate(locale, 'skills.draftSavedDataFolder');
  if (isDesktopShell() || isNativeMobile()) return translate(locale, 'skills.draftSavedDevice');
  return translate(locale, 'skills.draftSavedTab');
}
