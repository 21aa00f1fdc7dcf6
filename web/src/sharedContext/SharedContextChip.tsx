// The composer's chip: which folders' context the active chat is given; it opens the shared
// context dialog (loaded the first time it opens) for the chat's folder.
import { FolderOpen } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { turnContextSources } from '@/chat/turnContextSources';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { SharedContextDialog } from './sharedContextDialogOnFirstUse';
import { folderHasSubfolders, sharedContextChipLabel } from './sharedContextFolders';

/** The composer's chip: the folders whose context the active chat is given. */
export function SharedContextChip() {
  const { t } = useLocale();
  const chat = useChat();
  const summary = chat.summaries.find((s) => s.id === chat.activeId);
  const folder =
    summary?.categoryPath ??
    (chat.activeId && chat.isDraftChat(chat.activeId) ? chat.newChatTargetCategoryPath : null) ??
    [];
  const key = folder.join('\u0000');
  const [label, setLabel] = useState('');
  const [open, setOpen] = useState(false);
  const [version, setVersion] = useState(0);

  // Read again for every chat opened: the folder's packs may have been changed from the
  // sidebar's folder menu meanwhile, also when the next chat (a draft, say) has the same folder.
  const activeId = chat.activeId;
  useEffect(() => {
    let live = true;
    setLabel('');
    if (key === '') return;
    void turnContextSources()
      .sharedContext.packsForChat(key.split('\u0000'))
      .then((packs) => live && setLabel(sharedContextChipLabel(packs)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [key, version, activeId]);

  return (
    <>
      {label !== '' && (
        <Button
          variant="outline"
          size="sm"
          data-testid="shared-context-chip"
          className="h-6 w-fit gap-1 px-2 text-xs"
          aria-label={t('sharedContext.chipAria', { label })}
          onClick={() => setOpen(true)}
        >
          <FolderOpen className="h-3 w-3" />
          {label}
        </Button>
      )}
      <SharedContextDialog
        path={open ? folder : null}
        hasSubfolders={folderHasSubfolders(
          folder,
          chat.summaries.map((s) => s.categoryPath),
        )}
        onClose={() => setOpen(false)}
        onChanged={() => setVersion((v) => v + 1)}
      />
    </>
  );
}
