// The folder picker of a move: Uncategorized first, then every folder depth first, indented by
// depth. A folder move leaves out the targets it may not go to. A new top-level folder can be
// named for a chat.
import { useId, useState } from 'react';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { ModalScrim } from '@/kit/ModalScrim';
import { useLocale } from '@/locales/LocaleContext';
import { formatCategoryPath, normalizeCategoryPath } from './categoryPath';
import type { FolderNode } from './folderTree';
import { listFolders, validateFolderMove } from './folderMoves';

export type MoveSubject =
  { kind: 'chat'; chatId: string; folderKey?: string } | { kind: 'folder'; path: string[] };

export function MovePickerDialog({
  subject,
  tree,
  onPick,
  onCancel,
}: {
  subject: MoveSubject;
  tree: FolderNode;
  onPick: (target: string[]) => void;
  onCancel: () => void;
}) {
  const { t } = useLocale();
  const titleId = useId();
  const [newFolder, setNewFolder] = useState('');
  const folders = listFolders(tree).filter(
    (folder) => subject.kind === 'chat' || validateFolderMove(subject.path, folder.path) === null,
  );
  const topLevelRefused =
    subject.kind === 'folder' && validateFolderMove(subject.path, []) !== null;
  const newFolderPath = normalizeCategoryPath([newFolder]);
  return (
    <ModalScrim testId="move-picker-scrim" busy={false} onCancel={onCancel}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-testid="move-picker"
        className="flex max-h-[80vh] w-full max-w-sm flex-col gap-3 rounded-lg border bg-background p-4 shadow-lg"
      >
        <h2 id={titleId} className="font-semibold">
          {t(
            subject.kind === 'chat' ? 'folder.moveChatPickerTitle' : 'folder.moveFolderPickerTitle',
          )}
        </h2>
        <p className="text-sm text-muted-foreground">{t('folder.movePickerHint')}</p>
        <div className="flex min-h-0 flex-col gap-1 overflow-y-auto">
          <Button
            variant="ghost"
            className="justify-start"
            data-testid="move-target-uncategorized"
            disabled={topLevelRefused}
            title={topLevelRefused ? t('folder.moveKeepAsSubfolder') : undefined}
            onClick={() => onPick([])}
          >
            {t('folder.uncategorized')}
          </Button>
          {folders.length === 0 && (
            <p className="text-sm text-muted-foreground">{t('folder.movePickerEmpty')}</p>
          )}
          {folders.map((folder) => (
            <Button
              key={folder.path.join('\u0001')}
              variant="ghost"
              className="justify-start"
              style={{ paddingLeft: 12 + 16 * (folder.path.length - 1) }}
              data-testid="move-target"
              data-path={folder.path.join('/')}
              onClick={() => onPick(folder.path)}
            >
              {formatCategoryPath(folder.path)}
            </Button>
          ))}
        </div>
        {subject.kind === 'chat' && (
          <form
            className="flex gap-2"
            onSubmit={(event) => {
              event.preventDefault();
              if (newFolderPath.length > 0) onPick(newFolderPath);
            }}
          >
            <Input
              data-testid="move-new-folder-name"
              aria-label={t('folder.renamePlaceholder')}
              placeholder={t('folder.renamePlaceholder')}
              maxLength={48}
              value={newFolder}
              onChange={(event) => setNewFolder(event.target.value)}
            />
            <Button
              type="submit"
              data-testid="move-new-folder"
              disabled={newFolderPath.length === 0}
            >
              {t('folder.newSubfolderCreate')}
            </Button>
          </form>
        )}
        <Button variant="outline" onClick={onCancel}>
          {t('common.cancel')}
        </Button>
      </div>
    </ModalScrim>
  );
}
