// PLACEHOLDER: the composer lands with the chat pipeline; this one only shows the box.
import { useLocale } from '@/locales/LocaleContext';
import { McpConnectorsMenu } from '@/mcp/McpConnectorsMenu';
import { ComposerAttachButton, PendingAttachmentChips } from '@/vault/ComposerAttachments';

export function ChatComposer({ inputMaxHeightPx }: { inputMaxHeightPx?: number | null }) {
  const { t } = useLocale();
  return (
    <div className="quorvel-composer border-t p-3 pb-[max(12px,var(--app-sab,0px))]">
      <PendingAttachmentChips />
      <ComposerAttachButton env={null} />
      <McpConnectorsMenu conversationId={null} />
      <textarea
        aria-label={t('composer.placeholder')}
        disabled
        className="w-full resize-none rounded-md border border-input bg-transparent p-2 text-sm"
        style={inputMaxHeightPx ? { height: inputMaxHeightPx } : undefined}
        placeholder={t('composer.placeholder')}
      />
    </div>
  );
}
