// The composer's attach button and the chips of the attachments waiting to be sent.
import { FileText, ImageIcon, Paperclip, X } from 'lucide-react';
import { useSyncExternalStore } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { attachingAvailable } from './attachingAvailable';
import {
  composerAttachments,
  usePendingAttachments,
  type AttachEnvironment,
} from './composerAttachmentStore';

export { usePendingAttachments };

export function ComposerAttachButton({
  env,
  disabled,
}: {
  env: AttachEnvironment | null;
  disabled?: boolean;
}) {
  const { t } = useLocale();
  // Marked unavailable rather than disabled: a disabled button lets the pointer fall through to
  // the composer behind it, so it could neither be hovered for its title nor reached.
  const unavailable = disabled || !env;
  return (
    <Button
      type="button"
      variant="ghost"
      size="sm"
      data-testid="composer-attach"
      aria-label={t('composer.uploadDocAria')}
      title={t('composer.uploadDocTitle')}
      aria-disabled={unavailable}
      className={unavailable ? 'opacity-50' : undefined}
      onClick={() => {
        if (unavailable || !env) return;
        if (!attachingAvailable()) {
          env.alert('alert.attachUnavailableTitle', 'alert.attachUnavailableBody');
          return;
        }
        void composerAttachments.attachFromDialog(env);
      }}
    >
      <Paperclip className="h-4 w-4" />
    </Button>
  );
}

export function PendingAttachmentChips() {
  const { t } = useLocale();
  const pending = usePendingAttachments();
  const status = useSyncExternalStore(composerAttachments.subscribe, composerAttachments.status);
  if (pending.length === 0 && !status) return null;
  return (
    <ul className="flex flex-wrap gap-1" data-testid="pending-attachments">
      {status && (
        <li className="text-xs text-muted-foreground" data-testid="attachments-status">
          {t(status as Parameters<typeof t>[0])}
        </li>
      )}
      {pending.map((attachment) => (
        <li
          key={attachment.fileId}
          data-testid="pending-attachment"
          data-file-name={attachment.fileName}
          className="flex items-center gap-1 rounded-md border px-2 py-0.5 text-xs"
        >
          {attachment.manifest.modality === 'image' ? (
            <ImageIcon className="h-3 w-3" />
          ) : (
            <FileText className="h-3 w-3" />
          )}
          <span>{attachment.fileName}</span>
          <button
            type="button"
            aria-label={t('composer.removeAttachmentAria')}
            onClick={() => composerAttachments.remove(attachment.fileId)}
          >
            <X className="h-3 w-3" />
          </button>
        </li>
      ))}
    </ul>
  );
}
