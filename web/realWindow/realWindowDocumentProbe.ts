// Attaches documents inside the real window, for the end-to-end tests: the vault over the
// host's commands, pdf.js in its worker loaded from the page's own files, the browser's
// picture decoder and canvas, and the turn context a send builds from them. Not part of the
// page's bundle.
import { applyTurnContext } from '@/chat/turnContext';
import { base64UrlToBytes } from '@/channel/base64url';
import type { ModelMessage } from '@/channel/kivChatRequest';
import { SharedContext } from '@/sharedContext/sharedContext';
import { VolumeSharedContextStorage } from '@/sharedContext/sharedContextStorage';
import { invoke } from '@/shell/hostBridge';
import type { IngestManifest } from '@/vault/ingestTypes';
import { DesktopMarkdownVolume } from '@/vault/markdownVolume';
import { pdfWorkerFromUrl, setPdfJsLoader } from '@/vault/pdfReader';
import { VaultService } from '@/vault/vaultService';

export interface DocumentProbeRequest {
  rootPath: string;
  workerUrl: string;
  files: { fileName: string; base64: string; declaredMime: string | null }[];
  userText: string;
  folder?: string[];
  note?: string;
}

export interface DocumentProbeOutcome {
  chatId: string;
  manifests: IngestManifest[];
  assets: Record<string, string | null>;
  messages: ModelMessage[];
  pictures: { mediaType: string; width: number; height: number; bytes: number }[];
  skipped: string[];
  warnings: string[];
  policyViolations: string[];
}

export async function runDocumentProbe(
  request: DocumentProbeRequest,
): Promise<DocumentProbeOutcome> {
  const policyViolations: string[] = [];
  const onViolation = (event: SecurityPolicyViolationEvent) =>
    policyViolations.push(`${event.effectiveDirective} ${event.blockedURI}`);
  document.addEventListener('securitypolicyviolation', onViolation);
  const warnings: string[] = [];
  const warn = console.warn;
  console.warn = (...args: unknown[]) => {
    warnings.push(args.map(String).join(' '));
    warn(...args);
  };
  setPdfJsLoader(async () => {
    const pdfjs = await import('pdfjs-dist');
    pdfjs.GlobalWorkerOptions.workerSrc = request.workerUrl;
    return { pdfjs, worker: pdfWorkerFromUrl(pdfjs, request.workerUrl) };
  });
  try {
    await invoke('desktop_set_chat_root', { path: request.rootPath });
    const summary = await invoke<{ id: string }>('desktop_create_chat', {});
    const chatId = summary.id;
    if (request.folder)
      await invoke('desktop_set_chat_category_path', { chatId, path: request.folder });
    const volume = new DesktopMarkdownVolume();
    const vault = new VaultService(volume);
    const sharedContext = new SharedContext(new VolumeSharedContextStorage(volume));
    if (request.folder && request.note)
      await sharedContext.addItem(request.folder, {
        kind: 'note',
        title: 'Folder note',
        pinned: true,
        note: { body: request.note },
      });
    const saved = [];
    for (const file of request.files)
      saved.push(
        await vault.saveChatAttachment(chatId, {
          fileName: file.fileName,
          bytes: base64UrlToBytes(file.base64),
          declaredMime: file.declaredMime,
        }),
      );
    const assets: Record<string, string | null> = {};
    for (const s of saved)
      for (const block of s.manifest.blocks)
        if (block.visionAssetId && s.manifest.modality !== 'image') {
          const bytes = await vault.readChatVisionAsset(chatId, s.fileId, block.visionAssetId);
          assets[block.visionAssetId] = bytes ? Array.from(bytes.subarray(0, 4)).join(',') : null;
        }
    const context = await applyTurnContext(
      {
        messages: [{ role: 'user', content: request.userText }],
        chatId,
        categoryPath: request.folder ?? null,
        userText: request.userText,
        skill: null,
        attachments: saved,
        decideVision: () => Promise.resolve('send_with_images'),
      },
      { vault, sharedContext },
    );
    const pictures = [];
    for (const image of context.messages.at(-1)?.images ?? []) {
      const bytes = base64UrlToBytes(image.base64);
      const bitmap = await createImageBitmap(new Blob([bytes], { type: image.mediaType }));
      pictures.push({
        mediaType: image.mediaType ?? '',
        width: bitmap.width,
        height: bitmap.height,
        bytes: bytes.length,
      });
      bitmap.close();
    }
    return {
      chatId,
      manifests: saved.map((s) => s.manifest),
      assets,
      messages: context.messages,
      pictures,
      skipped: context.skipped,
      warnings,
      policyViolations,
    };
  } finally {
    console.warn = warn;
    document.removeEventListener('securitypolicyviolation', onViolation);
    setPdfJsLoader(null);
  }
}
