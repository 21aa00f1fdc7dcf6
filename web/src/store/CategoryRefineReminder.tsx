// Above the open chat: a reminder that a chat filed automatically early on has grown, with a
// folder suggestion from the task model, a manual move, or "not now"; then the suggestion
// itself. Desktop and the native mobile shell only.
import { useMemo, useState } from 'react';
import { useChatTranscript } from '@/chat/ChatContext';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';
import { refineReminderVisible, userTurnCount } from './autoCategorize';
import {
  categoryPathKey,
  formatCategoryPath,
  normalizeCategoryPath,
  withoutDoubledStop,
} from './categoryPath';
import { useChatStorage } from './ChatStorageContext';
import { buildFolderTree } from './folderTree';
import { MovePickerDialog } from './movePickerOnFirstUse';

interface Notice {
  title: string;
  body?: string;
}

export function CategoryRefineReminder() {
  const { t } = useLocale();
  const storage = useChatStorage();
  const { activeMessages: messages } = useChatTranscript();
  const [picking, setPicking] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const chatId = storage.activeChatId;
  const summary = storage.summaries?.find((s) => s.id === chatId);
  const suggestion = storage.categoryRefineSuggestion;
  const activeUserTurnCount = useMemo(() => userTurnCount(messages), [messages]);
  const tree = useMemo(
    () => buildFolderTree(storage.summaries ?? [], storage.emptyFolders),
    [storage.summaries, storage.emptyFolders],
  );
  if (!isDesktopShell() && !isNativeMobile()) return null;
  if (!chatId || !summary) return null;

  const current = normalizeCategoryPath(summary.categoryPath);
  const reminderVisible = refineReminderVisible({
    summary,
    hasSuggestion: suggestion !== null,
    dismissed: storage.isRefineDismissed(chatId),
    userTurns: activeUserTurnCount,
  });
  const hasModel = storage.hasTaskModel();

  const suggest = async () => {
    const outcome = await storage.suggestCategoryRefinementForActiveChat();
    if (outcome.kind === 'no-model') {
      setNotice({
        title: t('alert.taskModelRequiredTitle'),
        body: t('alert.taskModelRequiredBody'),
      });
    } else if (outcome.kind === 'none') {
      setNotice({ title: t('folder.refineFailedTitle'), body: t('folder.refineFailedBody') });
    } else if (outcome.kind === 'failed') {
      setNotice({ title: t('folder.refineFailedTitle'), body: outcome.message });
    }
  };
  const settle = () => {
    storage.clearCategoryRefinementSuggestion();
    storage.dismissCategoryRefineReminder();
  };

  const panel = 'mx-3 mt-2 rounded-md border bg-background p-3 text-sm';
  let body = null;
  if (suggestion && suggestion.chatId === chatId) {
    const same = categoryPathKey(suggestion.path) === categoryPathKey(current);
    body = same ? (
      <section data-testid="refine-same" className={panel}>
        <p>{t('folder.refineSameAsCurrent')}</p>
        <div className="mt-2 flex justify-end">
          <Button size="sm" variant="outline" onClick={settle}>
            {t('folder.refineGotIt')}
          </Button>
        </div>
      </section>
    ) : (
      <section data-testid="refine-suggestion" className={panel}>
        <h2 className="font-semibold">{t('folder.refineSuggestionTitle')}</h2>
        <p className="mt-1 text-muted-foreground">
          {t('folder.refineSuggestionBody', {
            current: formatCategoryPath(current),
            suggested: formatCategoryPath(suggestion.path),
          })}
        </p>
        <div className="mt-2 flex justify-end gap-2">
          <Button size="sm" variant="ghost" onClick={settle}>
            {t('folder.refineKeepCurrent')}
          </Button>
          <Button
            size="sm"
            variant="outline"
            data-testid="refine-apply"
            onClick={() => void storage.applyCategoryRefinementSuggestion()}
          >
            {t('folder.refineApply')}
          </Button>
        </div>
      </section>
    );
  } else if (reminderVisible) {
    body = (
      <section data-testid="refine-reminder" className={panel}>
        <h2 className="font-semibold">{t('folder.refineReminderTitle')}</h2>
        <p className="mt-1 text-muted-foreground">
          {withoutDoubledStop(
            t('folder.refineReminderBody', { path: formatCategoryPath(current) }),
            formatCategoryPath(current),
          )}
        </p>
        <div className="mt-2 flex flex-wrap justify-end gap-2">
          <Button size="sm" variant="ghost" onClick={() => storage.dismissCategoryRefineReminder()}>
            {t('folder.refineDismiss')}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setPicking(true)}>
            {t('folder.refineMoveManually')}
          </Button>
          <Button
            size="sm"
            variant="outline"
            data-testid="refine-suggest"
            disabled={!hasModel || storage.categoryRefineBusy}
            title={hasModel ? undefined : t('sidebar.autoOrganizeNeedTask')}
            onClick={() => void suggest()}
          >
            {t('folder.refineSuggest')}
          </Button>
        </div>
      </section>
    );
  }

  return (
    <>
      {body}
      {notice && (
        <section role="status" data-testid="refine-notice" className={panel}>
          <strong>{notice.title}</strong>
          {notice.body && <p className="mt-1 text-muted-foreground">{notice.body}</p>}
          <div className="mt-2 flex justify-end">
            <Button size="sm" variant="ghost" onClick={() => setNotice(null)}>
              {t('common.close')}
            </Button>
          </div>
        </section>
      )}
      {picking && (
        <MovePickerDialog
          subject={{ kind: 'chat', chatId }}
          tree={tree}
          onCancel={() => setPicking(false)}
          onPick={(path) => {
            setPicking(false);
            void storage.moveChatToFolder(chatId, path).then(settle);
          }}
        />
      )}
    </>
  );
}
