// The edited picture under the reply that returned it: read from the chat's derived images,
// shown with its file name, and offered for saving elsewhere or copying. A picture that cannot
// be read shows the failure text instead of an empty frame.
import { Copy, Download } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { ImageEditResultMeta } from '@/chat/reply/assistantMeta';
import { turnContextSources } from '@/chat/turnContextSources';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { saveFile } from '@/shell/fileSaving';
import { sniffDocument } from '@/vault/sniffDocument';

type Loaded =
  { state: 'loading' } | { state: 'missing' } | { state: 'ready'; blob: Blob; url: string };

function useDerivedImage(chatId: string, fileId: string): Loaded {
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  useEffect(() => {
    let url: string | null = null;
    let gone = false;
    setLoaded({ state: 'loading' });
    const vault = turnContextSources().vault;
    void (vault ? vault.readChatDerivedBytesByFileId(chatId, fileId) : Promise.resolve(null))
      .catch(() => null)
      .then((bytes) => {
        if (gone) return;
        if (!bytes || bytes.length === 0) {
          setLoaded({ state: 'missing' });
          return;
        }
        const blob = new Blob([bytes as BlobPart], { type: sniffDocument(bytes, '', null).mime });
        url = URL.createObjectURL(blob);
        setLoaded({ state: 'ready', blob, url });
      });
    return () => {
      gone = true;
      if (url) URL.revokeObjectURL(url);
    };
  }, [chatId, fileId]);
  return loaded;
}

export function EditedImageResult({
  chatId,
  result,
}: {
  chatId: string;
  result: ImageEditResultMeta;
}) {
  const { t } = useLocale();
  const image = useDerivedImage(chatId, result.derivedFileId);
  if (image.state === 'loading') return null;
  if (image.state === 'missing')
    return (
      <p data-testid="edited-image-missing" className="text-xs text-destructive">
        {t('imageEdit.alert.failedBody')}
      </p>
    );
  const copy = async () => {
    try {
      await navigator.clipboard.write([new ClipboardItem({ [image.blob.type]: image.blob })]);
    } catch {
      // the platform refused: nothing was copied, and nothing claims it was
    }
  };
  return (
    <figure data-testid="edited-image" className="flex flex-col gap-1">
      <img
        src={image.url}
        alt={t('imageEdit.preview.alt')}
        className="max-h-[min(70vh,28rem)] max-w-full self-start rounded-md border object-contain"
      />
      <figcaption className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
        <span>{t('imageEdit.status.done', { fileName: result.derivedFileName })}</span>
        <Button
          size="sm"
          variant="ghost"
          onClick={() => void saveFile(image.blob, result.derivedFileName, image.blob.type)}
        >
          <Download className="mr-1 h-3.5 w-3.5" aria-hidden="true" />
          {t('imageEdit.action.saveAs')}
        </Button>
        {typeof ClipboardItem !== 'undefined' && (
          <Button size="sm" variant="ghost" onClick={() => void copy()}>
            <Copy className="mr-1 h-3.5 w-3.5" aria-hidden="true" />
            {t('imageEdit.action.copy')}
          </Button>
        )}
      </figcaption>
    </figure>
  );
}
