// A folder's shared context: the packs of its parent folders (read only), its own pack with
// pin, unpin and remove, and adding a note or a fetched web page.
import { useCallback, useEffect, useRef, useState } from 'react';
import { turnContextSources } from '@/chat/turnContextSources';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { Sheet, SheetContent, SheetHeader, SheetTitle } from '@/kit/Sheet';
import { useConfirmDialog } from '@/kit/useConfirmDialog';
import { useLocale } from '@/locales/LocaleContext';
import { fetchUrlContent } from '@/search/urlFetch';
import { normalizeCategoryPath } from '@/store/categoryPath';
import type { SharedContext } from './sharedContext';
import { packLabel, sharedContextChipLabel } from './sharedContextFolders';
import type {
  NewSharedContextItem,
  SharedContextItem,
  SharedContextPack,
} from './sharedContextTypes';
import { formatDateTime } from '@/kit/timeTexts';

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

interface UrlPreview {
  url: string;
  title: string;
  text: string;
}

export function SharedContextDialog({
  path,
  hasSubfolders,
  onClose,
  onChanged,
  store = turnContextSources().sharedContext,
}: {
  /** The folder, or null when the dialog is closed. */
  path: string[] | null;
  hasSubfolders: boolean;
  onClose(): void;
  onChanged?(): void;
  store?: SharedContext;
}) {
  const { t, locale } = useLocale();
  const { confirm, dialog } = useConfirmDialog();
  const [packs, setPacks] = useState<SharedContextPack[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [noteTitle, setNoteTitle] = useState('');
  const [noteBody, setNoteBody] = useState('');
  const [url, setUrl] = useState('');
  const [preview, setPreview] = useState<UrlPreview | null>(null);
  const [busy, setBusy] = useState(false);
  const warned = useRef(false);
  const folder = path ? normalizeCategoryPath(path) : [];
  const key = folder.join('\u0000');

  const reload = useCallback(async () => {
    if (folder.length === 0) return;
    try {
      const inherited = await store.packsForChat(folder.slice(0, -1));
      const own = await store.readPack(folder).catch(() => null);
      setPacks(own ? [...inherited, own] : inherited);
    } catch (failure) {
      setError(describe(failure));
      setPacks([]);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the folder is named by its key
  }, [key, store]);

  useEffect(() => {
    setPacks(null);
    setError(null);
    setPreview(null);
    warned.current = false;
    void reload();
  }, [reload]);

  if (!path) return null;
  const own = packs?.find((p) => normalizeCategoryPath(p.categoryPath).join('\u0000') === key);
  const inherited = packs?.filter((p) => p !== own) ?? [];

  const change = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
      onChanged?.();
    } catch (failure) {
      setError(describe(failure));
    } finally {
      setBusy(false);
      await reload();
    }
  };

  // The first item of a top-level folder with subfolders reaches all of them: asked once.
  const mayAdd = async () => {
    if (folder.length !== 1 || !hasSubfolders || warned.current) return true;
    if ((own?.items.length ?? 0) > 0) return true;
    const ok = await confirm({
      title: t('sharedContext.title'),
      message: t('sharedContext.l1BlastWarning'),
      confirmLabel: t('sharedContext.l1Confirm'),
      cancelLabel: t('common.cancel'),
    });
    if (ok) warned.current = true;
    return ok;
  };

  const add = async (item: NewSharedContextItem, after: () => void) => {
    if (!(await mayAdd())) return;
    await change(async () => {
      await store.addItem(folder, item);
      after();
    });
  };

  const addNote = () => {
    if (noteBody.trim() === '') {
      setError(t('sharedContext.noteEmpty'));
      return;
    }
    void add(
      {
        kind: 'note',
        title: noteTitle.trim() || t('sharedContext.untitledNote'),
        pinned: false,
        note: { body: noteBody },
      },
      () => {
        setNoteTitle('');
        setNoteBody('');
      },
    );
  };

  const fetchPreview = async () => {
    setBusy(true);
    setError(null);
    setPreview(null);
    try {
      const entered = url.trim();
      const fetched = await fetchUrlContent({ url: entered });
      const text = fetched.plainText?.trim() ?? '';
      if (fetched.error || text === '') {
        setError(fetched.error ?? t('sharedContext.fetchFailed'));
        return;
      }
      let host = '';
      try {
        host = new URL(fetched.url).hostname;
      } catch {
        // no host: the file name or the entered text names it
      }
      setPreview({ url: fetched.url, title: host || fetched.fileName || entered, text });
    } catch (failure) {
      setError(describe(failure));
    } finally {
      setBusy(false);
    }
  };

  const itemLine = (item: SharedContextItem) => {
    const scope = item.pinned ? t('sharedContext.alwaysIncluded') : t('sharedContext.whenRelevant');
    return item.kind === 'url' && item.url
      ? `${scope} · ${formatDateTime(item.url.fetchedAt, locale)}`
      : scope;
  };

  const header = [
    folder.join(' → ') || t('folder.uncategorized'),
    packs && packs.length > 0
      ? sharedContextChipLabel(packs.filter((p) => p.items.length > 0))
      : '',
  ]
    .filter((part) => part !== '')
    .join(' · ');

  return (
    <Sheet open onOpenChange={(open) => !open && onClose()}>
      <SheetContent
        side="right"
        className="flex w-full max-w-lg flex-col gap-3 overflow-y-auto"
        data-testid="shared-context-dialog"
      >
        <SheetHeader>
          <SheetTitle>{t('sharedContext.title')}</SheetTitle>
          <p className="text-sm text-muted-foreground">{header}</p>
          <p className="text-xs text-muted-foreground">{t('sharedContext.scopeHint')}</p>
        </SheetHeader>
        {error && (
          <p role="alert" className="text-sm text-destructive" data-testid="shared-context-error">
            {error}
          </p>
        )}
        {packs === null ? (
          <p className="text-sm text-muted-foreground">{t('sharedContext.loading')}</p>
        ) : (
          <>
            {inherited.map((pack) => (
              <section key={pack.id} className="flex flex-col gap-1">
                <h3 className="text-sm font-medium">
                  {t('sharedContext.inheritedFrom', { folder: packLabel(pack) })}
                </h3>
                {pack.items.map((item) => (
                  <div key={item.id} className="rounded-md border p-2 text-sm">
                    <div className="font-medium">{item.title}</div>
                    <div className="text-xs text-muted-foreground">{itemLine(item)}</div>
                  </div>
                ))}
              </section>
            ))}
            <section className="flex flex-col gap-1" data-testid="shared-context-own">
              <h3 className="text-sm font-medium">
                {t('sharedContext.thisFolder', { folder: folder[folder.length - 1] ?? '' })}
              </h3>
              {(own?.items.length ?? 0) === 0 && inherited.length === 0 ? (
                <div className="text-sm text-muted-foreground">
                  <div className="font-medium">{t('sharedContext.emptyTitle')}</div>
                  <div>{t('sharedContext.emptyBody')}</div>
                </div>
              ) : null}
              {own?.items.map((item) => (
                <div
                  key={item.id}
                  data-testid="shared-context-item"
                  className="flex items-start justify-between gap-2 rounded-md border p-2 text-sm"
                >
                  <div>
                    <div className="font-medium">{item.title}</div>
                    <div className="text-xs text-muted-foreground">{itemLine(item)}</div>
                  </div>
                  <div className="flex shrink-0 gap-1">
                    <Button
                      variant="ghost"
                      size="sm"
                      disabled={busy}
                      onClick={() =>
                        void change(() =>
                          store.updateItem(folder, item.id, { pinned: !item.pinned }),
                        )
                      }
                    >
                      {item.pinned ? t('sharedContext.unpin') : t('sharedContext.pin')}
                    </Button>
                    <Button
                      variant="ghost"
                      size="sm"
                      disabled={busy}
                      onClick={() => void change(() => store.removeItem(folder, item.id))}
                    >
                      {t('sharedContext.remove')}
                    </Button>
                  </div>
                </div>
              ))}
            </section>
          </>
        )}
        <section className="flex flex-col gap-2 border-t pt-3">
          <Input
            data-testid="shared-context-note-title"
            aria-label={t('sharedContext.fieldTitle')}
            placeholder={t('sharedContext.fieldTitle')}
            value={noteTitle}
            onChange={(event) => setNoteTitle(event.target.value)}
          />
          <textarea
            data-testid="shared-context-note-body"
            aria-label={t('sharedContext.fieldNote')}
            placeholder={t('sharedContext.fieldNote')}
            rows={4}
            className="rounded-md border border-input bg-transparent p-2 text-sm"
            value={noteBody}
            onChange={(event) => setNoteBody(event.target.value)}
          />
          <Button data-testid="shared-context-add-note" disabled={busy} onClick={addNote}>
            {t('sharedContext.addNote')}
          </Button>
        </section>
        <section className="flex flex-col gap-2 border-t pt-3">
          <div className="flex gap-2">
            <Input
              aria-label={t('sharedContext.addUrl')}
              placeholder="https://"
              value={url}
              onChange={(event) => {
                setUrl(event.target.value);
                setPreview(null);
              }}
            />
            <Button
              variant="outline"
              disabled={busy || url.trim() === ''}
              onClick={() => void fetchPreview()}
            >
              {t('sharedContext.fetchPreview')}
            </Button>
          </div>
          {preview && (
            <div className="rounded-md border p-2 text-sm">
              <div className="font-medium">{preview.title}</div>
              <div className="line-clamp-3 text-xs text-muted-foreground">{preview.text}</div>
              <Button
                size="sm"
                className="mt-2"
                disabled={busy}
                onClick={() =>
                  void add(
                    {
                      kind: 'url',
                      title: preview.title,
                      pinned: false,
                      url: { url: preview.url, fetchedText: preview.text, fetchedAt: Date.now() },
                    },
                    () => {
                      setPreview(null);
                      setUrl('');
                    },
                  )
                }
              >
                {t('sharedContext.add')}
              </Button>
            </div>
          )}
        </section>
        {dialog}
      </SheetContent>
    </Sheet>
  );
}

export { folderHasSubfolders } from './sharedContextFolders';
