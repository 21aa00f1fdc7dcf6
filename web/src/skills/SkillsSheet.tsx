// The skills sheet: the catalogue list, a skill's detail with its versions, and the editor
// whose every change is kept as a local draft until it is published.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useOptionalAuth } from '@/auth/AuthContext';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { Sheet, SheetContent, SheetHeader, SheetTitle } from '@/kit/Sheet';
import { useConfirmDialog } from '@/kit/useConfirmDialog';
import { useLocale } from '@/locales/LocaleContext';
import { Link } from '@/shell/routing';
import {
  createSkill,
  deleteSkill,
  getSkill,
  getSkillHistory,
  listSkills,
  skillErrorMessage,
  updateSkill,
  type SkillQuota,
  type SkillVersion,
} from './skillCatalogue';
import {
  isDraftDirty,
  isDraftUsable,
  parseStepsText,
  skillToDraftForm,
  type CatalogueSkill,
  type PendingSkill,
  type SkillDraftForm,
} from './skillDraftForm';
import {
  clearSkillDraft,
  loadSkillDraft,
  savePublishedSkillCopy,
  saveSkillDraft,
  skillDraftHint,
  skillDraftSavedNotice,
} from './skillDraftStore';
import { formatDateTime } from '@/kit/timeTexts';
import { resolveLocale } from '@/locales/i18n';

export interface SkillsSheetSeed {
  nonce: number;
  draft: SkillDraftForm;
}

export interface SkillsSheetProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onAttachSkill(skill: PendingSkill): void;
  seedRequest: SkillsSheetSeed | null;
  onSeedConsumed(): void;
}

type View = 'list' | 'detail' | 'editor';
interface Editor {
  mode: 'create' | 'edit';
  key: string;
  baseline: SkillDraftForm | null;
  version: string | null;
}

const PAGE = 20;
const EMPTY: SkillDraftForm = { title: '', description: '', stepsText: '' };

function localDate(text: string | undefined, withTime = false): string {
  if (!text) return '';
  return formatDateTime(text, resolveLocale(), withTime);
}

export function SkillsSheet({
  open,
  onOpenChange,
  onAttachSkill,
  seedRequest,
  onSeedConsumed,
}: SkillsSheetProps) {
  const { t, locale } = useLocale();
  const auth = useOptionalAuth();
  const userId = auth?.user?.id ?? null;
  const { confirm, dialog } = useConfirmDialog();

  const [view, setView] = useState<View>('list');
  const [search, setSearch] = useState('');
  const [query, setQuery] = useState('');
  const [mine, setMine] = useState(false);
  const [entries, setEntries] = useState<CatalogueSkill[]>([]);
  const [total, setTotal] = useState(0);
  const [offset, setOffset] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [quota, setQuota] = useState<SkillQuota | null>(null);
  const [selected, setSelected] = useState<CatalogueSkill | null>(null);
  const [loaded, setLoaded] = useState<CatalogueSkill | null>(null);
  const [history, setHistory] = useState<SkillVersion[]>([]);
  const [editor, setEditor] = useState<Editor>({
    mode: 'create',
    key: 'new',
    baseline: null,
    version: null,
  });
  const [form, setForm] = useState<SkillDraftForm>(EMPTY);
  const [savedNotice, setSavedNotice] = useState<string | null>(null);
  const seenSeed = useRef<number | null>(null);

  const loadPage = useCallback(
    async (at: number, append: boolean) => {
      setBusy(true);
      setError(null);
      try {
        const reply = await listSkills({ offset: at, limit: PAGE, q: query });
        let skills = reply.body.skills ?? [];
        if (mine && userId) skills = skills.filter((s) => s.creator_id === userId);
        setEntries((old) => (append ? [...old, ...skills] : skills));
        setTotal(reply.body.total ?? 0);
        setOffset(at);
        if (reply.quota) setQuota(reply.quota);
      } catch (failure) {
        setError(skillErrorMessage(failure));
      } finally {
        setBusy(false);
      }
    },
    [query, mine, userId],
  );

  // The search box settles 300 ms after the last keystroke.
  useEffect(() => {
    const timer = setTimeout(() => setQuery(search.trim()), 300);
    return () => clearTimeout(timer);
  }, [search]);

  // Opening (without a seed) and any change of query, switch or user start from the list.
  useEffect(() => {
    if (!open || seedRequest) return;
    setView('list');
    setSelected(null);
    setLoaded(null);
    void loadPage(0, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, query, mine, userId]);

  useEffect(() => {
    if (!open || !seedRequest || seenSeed.current === seedRequest.nonce) return;
    seenSeed.current = seedRequest.nonce;
    setEditor({ mode: 'create', key: 'new', baseline: null, version: null });
    setSelected(null);
    setLoaded(null);
    setError(null);
    setForm(seedRequest.draft);
    setView('editor');
    void saveSkillDraft({ ...seedRequest.draft, updatedAt: Date.now() }).catch(() => undefined);
    onSeedConsumed();
  }, [open, seedRequest, onSeedConsumed]);

  const dirty = isDraftDirty(form, editor.baseline);
  const usable = isDraftUsable(form);

  const draftRecord = (next: SkillDraftForm) => ({
    ...next,
    ...(editor.mode === 'edit' ? { publishedSkillId: editor.key } : {}),
    ...(loaded ? { publishedSemver: loaded.semver } : {}),
    updatedAt: Date.now(),
  });

  const changeForm = (patch: Partial<SkillDraftForm>) => {
    const next = { ...form, ...patch };
    setForm(next);
    if (isDraftDirty(next, editor.baseline))
      void saveSkillDraft(draftRecord(next)).catch(() => undefined);
  };

  const openEntry = async (entry: CatalogueSkill) => {
    setSelected(entry);
    if (!userId) {
      setLoaded(null);
      setView('detail');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const { skill, quota: q } = await getSkill(entry.id);
      setLoaded(skill);
      void savePublishedSkillCopy(skill).catch(() => undefined);
      if (q) setQuota(q);
      setHistory((await getSkillHistory(entry.id)).history);
      setView('detail');
    } catch (failure) {
      setError(skillErrorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const startNew = async () => {
    setEditor({ mode: 'create', key: 'new', baseline: null, version: null });
    setError(null);
    setView('editor');
    const draft = await loadSkillDraft('new').catch(() => null);
    setForm(draft && isDraftDirty(draft) ? pick(draft) : EMPTY);
  };

  const startEdit = async (skill: CatalogueSkill) => {
    const baseline = skillToDraftForm(skill);
    setEditor({ mode: 'edit', key: skill.id, baseline, version: skill.semver });
    setError(null);
    setView('editor');
    const draft = await loadSkillDraft(skill.id).catch(() => null);
    setForm(draft && isDraftDirty(draft, baseline) ? pick(draft) : baseline);
  };

  const fork = (skill: CatalogueSkill) => {
    setEditor({ mode: 'create', key: 'new', baseline: null, version: null });
    setError(null);
    setForm(skillToDraftForm(skill));
    setView('editor');
  };

  const publish = async () => {
    if (!usable) return setError(t('skills.titleRequired'));
    if (!dirty) return setError(t('skills.noChanges'));
    setBusy(true);
    setError(null);
    try {
      if (editor.mode === 'create') {
        const skill = await createSkill(form);
        await clearSkillDraft('new');
        await savePublishedSkillCopy(skill);
        setLoaded(skill);
        setSelected(skill);
        setHistory((await getSkillHistory(skill.id)).history);
      } else {
        const skill = await updateSkill(editor.key, form);
        await clearSkillDraft(editor.key);
        await savePublishedSkillCopy(skill);
        setLoaded(skill);
        const baseline = skillToDraftForm(skill);
        setEditor({ ...editor, baseline, version: skill.semver });
        setForm(baseline);
        setHistory((await getSkillHistory(skill.id)).history);
      }
      setView('detail');
      void loadPage(0, false);
    } catch (failure) {
      setError(skillErrorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const confirmLeave = (message: string) =>
    confirm({
      title: t('common.appName'),
      message,
      confirmLabel: t('common.confirm'),
      cancelLabel: t('common.cancel'),
      danger: true,
    });

  const leaveEditor = async (to: 'list' | 'cancel') => {
    if (dirty && !(await confirmLeave(t('skills.discardConfirm')))) return;
    if (to === 'cancel' && editor.mode === 'edit' && selected) setView('detail');
    else {
      setView('list');
      if (to === 'list') void loadPage(0, false);
    }
  };

  const discard = async () => {
    if (!dirty || !(await confirmLeave(t('skills.discardDraftConfirm')))) return;
    void clearSkillDraft(editor.key).catch(() => undefined);
    setForm(editor.mode === 'edit' && editor.baseline ? editor.baseline : EMPTY);
    setError(null);
  };

  const saveNow = async () => {
    if (!dirty) return;
    await saveSkillDraft(draftRecord(form)).catch(() => undefined);
    setSavedNotice(skillDraftSavedNotice(locale));
    setTimeout(() => setSavedNotice(null), 1500);
  };

  const remove = async (skill: CatalogueSkill) => {
    if (!(await confirmLeave(t('skills.deleteConfirm')))) return;
    setBusy(true);
    try {
      await deleteSkill(skill.id);
      await clearSkillDraft(skill.id);
      setView('list');
      setLoaded(null);
      void loadPage(0, false);
    } catch (failure) {
      setError(skillErrorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const useDraft = () => {
    if (!usable) return setError(t('skills.draftUseRequired'));
    onAttachSkill({
      kind: 'draft',
      title: form.title.trim(),
      description: form.description.trim(),
      steps: parseStepsText(form.stepsText),
      draftKey: editor.key,
      ...(editor.mode === 'edit' ? { publishedSkillId: editor.key } : {}),
    });
    onOpenChange(false);
  };

  const isCreator = Boolean(userId && loaded && loaded.creator_id === userId);

  return (
    <>
      <Sheet open={open} onOpenChange={onOpenChange}>
        <SheetContent
          side="right"
          className="flex w-full max-w-lg flex-col gap-3 overflow-y-auto"
          data-testid="skills-sheet"
          data-view={view}
        >
          <SheetHeader>
            <SheetTitle>{t('skills.title')}</SheetTitle>
            {quota ? (
              <p className="text-xs text-muted-foreground">
                {t('skills.fullReadsToday', { used: quota.used, limit: quota.limit })}
              </p>
            ) : null}
          </SheetHeader>
          {error ? (
            <p role="alert" className="text-sm text-destructive" data-testid="skills-error">
              {error}
            </p>
          ) : null}

          {view === 'list' ? (
            <section className="flex flex-col gap-2" aria-label={t('skills.title')}>
              <Input
                value={search}
                placeholder={t('skills.searchPlaceholder')}
                aria-label={t('skills.searchPlaceholder')}
                onChange={(e) => setSearch(e.target.value)}
              />
              {userId ? (
                <div className="flex items-center justify-between gap-2">
                  <label className="flex items-center gap-2 text-sm">
                    <input
                      type="checkbox"
                      checked={mine}
                      onChange={(e) => setMine(e.target.checked)}
                    />
                    {t('skills.mySkills')}
                  </label>
                  <Button size="sm" onClick={() => void startNew()}>
                    {t('skills.newSkill')}
                  </Button>
                </div>
              ) : (
                <p className="text-sm text-muted-foreground">
                  {t('skills.browsingSignIn')}{' '}
                  <Link to="/login">{t('skills.browsingSignInLink')}</Link>{' '}
                  {t('skills.browsingSignInSuffix')}
                </p>
              )}
              <ul className="flex flex-col gap-1">
                {entries.map((entry) => (
                  <li key={entry.id}>
                    <button
                      type="button"
                      className="w-full rounded-md p-2 text-left hover:bg-muted"
                      onClick={() => void openEntry(entry)}
                    >
                      <span className="block font-medium">{entry.title}</span>
                      <span className="line-clamp-2 block text-sm text-muted-foreground">
                        {entry.description}
                      </span>
                      <span className="block text-xs text-muted-foreground">
                        {`v${entry.semver} · ${localDate(entry.updated_at)}`}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
              {!busy && entries.length === 0 ? (
                <p className="text-sm text-muted-foreground">{t('skills.empty')}</p>
              ) : null}
              {!busy && entries.length < total ? (
                <Button
                  variant="outline"
                  size="sm"
                  onClick={() => void loadPage(offset + PAGE, true)}
                >
                  {t('skills.loadMore')}
                </Button>
              ) : null}
            </section>
          ) : null}

          {view === 'detail' && selected ? (
            <section className="flex flex-col gap-2" data-testid="skill-detail">
              <h3 className="text-lg font-semibold" data-testid="skill-detail-title">
                {(loaded ?? selected).title}
              </h3>
              <p className="text-sm">{(loaded ?? selected).description}</p>
              {loaded ? (
                <>
                  <p className="text-xs text-muted-foreground">
                    {t('skills.publishedOnHub', { semver: loaded.semver })}
                  </p>
                  <ol className="list-decimal pl-5 text-sm">
                    {(loaded.steps ?? []).map((step, i) => (
                      <li key={i}>{step}</li>
                    ))}
                  </ol>
                  {history.length > 1 ? (
                    <details>
                      <summary>{t('skills.versionHistory', { count: history.length })}</summary>
                      <ul className="text-xs">
                        {history.map((v) => (
                          <li
                            key={v.version_id}
                          >{`v${v.semver} · ${localDate(v.created_at, true)}`}</li>
                        ))}
                      </ul>
                    </details>
                  ) : null}
                  <div className="flex flex-wrap gap-2">
                    <Button
                      size="sm"
                      onClick={() => {
                        onAttachSkill({
                          kind: 'published',
                          id: loaded.id,
                          title: loaded.title,
                          description: loaded.description,
                          steps: loaded.steps ?? [],
                          semver: loaded.semver,
                        });
                        onOpenChange(false);
                      }}
                    >
                      {t('skills.useInChat')}
                    </Button>
                    {isCreator ? (
                      <Button size="sm" variant="outline" onClick={() => void startEdit(loaded)}>
                        {t('skills.editDraft')}
                      </Button>
                    ) : null}
                    <Button size="sm" variant="outline" onClick={() => fork(loaded)}>
                      {t('skills.forkToDraft')}
                    </Button>
                    {isCreator ? (
                      <Button size="sm" variant="outline" onClick={() => void remove(loaded)}>
                        {t('skills.deleteShort')}
                      </Button>
                    ) : null}
                  </div>
                </>
              ) : (
                <>
                  <p className="text-sm">{t('skills.signInViewSteps')}</p>
                  <Link to="/login">{t('auth.signIn')}</Link>
                </>
              )}
              <Button size="sm" variant="ghost" onClick={() => setView('list')}>
                {t('skills.back')}
              </Button>
            </section>
          ) : null}

          {view === 'editor' ? (
            <section className="flex flex-col gap-2">
              <h3 className="text-lg font-semibold">
                {editor.mode === 'edit' ? t('skills.editDraft') : t('skills.newDraft')}
              </h3>
              <p className="text-xs text-muted-foreground">{skillDraftHint(locale)}</p>
              {savedNotice ? (
                <p className="text-xs" data-testid="skill-saved-notice">
                  {savedNotice}
                </p>
              ) : null}
              {editor.mode === 'edit' && editor.version ? (
                <p className="text-xs">
                  {t('skills.publishedLine', { semver: editor.version })}
                  {dirty ? t('skills.draftUnpublished') : t('skills.draftMatches')}
                </p>
              ) : null}
              <label className="text-sm">
                {t('skills.titleLabel')}
                <Input
                  data-testid="skill-title"
                  value={form.title}
                  placeholder={t('skills.titlePlaceholder')}
                  onChange={(e) => changeForm({ title: e.target.value })}
                />
              </label>
              <label className="text-sm">
                {t('skills.descriptionLabel')}
                <textarea
                  className="w-full rounded-md border p-2"
                  rows={3}
                  data-testid="skill-description"
                  value={form.description}
                  placeholder={t('skills.descriptionPlaceholder')}
                  onChange={(e) => changeForm({ description: e.target.value })}
                />
              </label>
              <label className="text-sm">
                {t('skills.stepsLabel')}
                <textarea
                  className="w-full rounded-md border p-2"
                  rows={6}
                  data-testid="skill-steps"
                  value={form.stepsText}
                  placeholder={t('skills.stepsPlaceholder')}
                  onChange={(e) => changeForm({ stepsText: e.target.value })}
                />
              </label>
              <div className="flex flex-wrap gap-2">
                <Button
                  size="sm"
                  data-testid="skill-publish"
                  disabled={busy || !usable || !dirty}
                  onClick={() => void publish()}
                >
                  {t('skills.publish')}
                </Button>
                <Button size="sm" variant="outline" disabled={busy || !usable} onClick={useDraft}>
                  {t('skills.useDraftInChat')}
                </Button>
                <Button
                  size="sm"
                  variant="outline"
                  data-testid="skill-save-draft"
                  disabled={!dirty}
                  onClick={() => void saveNow()}
                >
                  {t('skills.saveDraftBtn')}
                </Button>
                <Button
                  size="sm"
                  variant="outline"
                  disabled={!dirty}
                  onClick={() => void discard()}
                >
                  {t('skills.discardDraftBtn')}
                </Button>
                <Button size="sm" variant="ghost" onClick={() => void leaveEditor('cancel')}>
                  {t('common.cancel')}
                </Button>
                <Button size="sm" variant="ghost" onClick={() => void leaveEditor('list')}>
                  {t('skills.back')}
                </Button>
              </div>
            </section>
          ) : null}
        </SheetContent>
      </Sheet>
      {dialog}
    </>
  );
}

function pick(record: SkillDraftForm): SkillDraftForm {
  return { title: record.title, description: record.description, stepsText: record.stepsText };
}
