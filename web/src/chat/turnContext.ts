// What the page adds to a turn's request beyond the user's words, in the send pipeline's
// order: the folder's shared context, the attached skill, then the attached documents and
// pictures. Each block goes in front of the last user message. The send reads the links of
// its text between the skill and the documents, so it asks for the two packs one at a time.
import { bytesToBase64 } from '@/channel/base64url';
import type { ModelMessage } from '@/channel/kivChatRequest';
import { merge_into_last_user_message, type ChatMessage } from '@/search/webToolGuidance';
import type { SharedContextResult } from '@/sharedContext/sharedContext';
import type { PendingSkill } from '@/skills/skillDraftForm';
import { formatSkillPrompt } from '@/skills/skillPrompt';
import {
  formatAttachedDocumentsBlock,
  prepareAttachmentsForSend,
  type AttachmentSource,
} from '@/vault/attachedDocuments';
import type { ImageCodec } from '@/vault/imagePrep';
import { MAX_IMAGES_PER_MESSAGE } from '@/vault/ingestTypes';
import type { VaultService } from '@/vault/vaultService';
import {
  turnContextSources,
  type TurnAttachment,
  type TurnContextSources,
} from './turnContextSources';

export {
  setMobileVaultVolume,
  setTurnContextSources,
  turnContextSources,
  type TurnAttachment,
  type TurnContextSources,
} from './turnContextSources';

export type VisionChoice = 'cancel' | 'send_with_images' | 'text_only';

/** Which blocks one call adds: the folder context and skill, the attachments, or all. */
export type ContextPacks = 'folderAndSkill' | 'attachments' | 'all';

export interface TurnContextInput {
  messages: ModelMessage[];
  /** The chat being sent; attachments of the chat scope are read from it. */
  chatId: string;
  /** The chat's folder path, or none. */
  categoryPath: readonly string[] | null;
  userText: string;
  skill: PendingSkill | null;
  attachments: TurnAttachment[];
  /** All blocks when absent. */
  packs?: ContextPacks;
  /** Settles whether pictures go with the message (the vision-model confirmation). */
  decideVision?(imageCount: number): Promise<VisionChoice>;
  onStatus?(key: string, params?: Record<string, string | number>): void;
  log?(message: string, detail?: unknown): void;
  codec?: ImageCodec;
}

export interface TurnContextResult {
  messages: ModelMessage[];
  /** The user declined the pictures: the send ends. */
  cancelled: boolean;
  sharedContext: SharedContextResult | null;
  /** Pictures that could not go, as reason codes. */
  skipped: string[];
  imageCount: number;
}

function merge(messages: ModelMessage[], note: string): ModelMessage[] {
  return merge_into_last_user_message(
    messages as unknown as ChatMessage[],
    note,
  ) as unknown as ModelMessage[];
}

function attachmentSource(
  vault: VaultService,
  attachment: TurnAttachment,
  chatId: string,
): AttachmentSource | null {
  const manifest = attachment.manifest as AttachmentSource['manifest'] | undefined;
  if (!manifest || typeof manifest !== 'object') return null;
  if (attachment.scope === 'team')
    return {
      manifest,
      loadChunkIndex: () => vault.loadTeamChunkIndex(attachment.fileId),
      readBytes: () => vault.readTeamBytes(attachment),
      readVisionAsset: (assetId) => vault.readTeamVisionAsset(attachment.fileId, assetId),
    };
  return {
    manifest,
    loadChunkIndex: () => vault.loadChatChunkIndex(chatId, attachment.fileId),
    readBytes: () => vault.readChatAttachmentBytes(chatId, attachment.fileId),
    readVisionAsset: (assetId) => vault.readChatVisionAsset(chatId, attachment.fileId, assetId),
  };
}

export async function applyTurnContext(
  input: TurnContextInput,
  from: TurnContextSources = turnContextSources(),
): Promise<TurnContextResult> {
  const packs = input.packs ?? 'all';
  let messages = input.messages;
  let sharedContext: SharedContextResult | null = null;
  const folderAndSkill = packs !== 'attachments';
  if (folderAndSkill && input.categoryPath && input.categoryPath.length > 0) {
    try {
      sharedContext = await from.sharedContext.buildContextForSend(
        input.categoryPath,
        input.userText,
      );
      if (sharedContext.contextMarkdown !== '') {
        if (sharedContext.statusKey)
          input.onStatus?.(sharedContext.statusKey, sharedContext.statusParams);
        messages = merge(messages, sharedContext.contextMarkdown);
      }
    } catch (error) {
      input.log?.('shared context for send failed', error);
      sharedContext = null;
    }
  }
  if (folderAndSkill && input.skill) messages = merge(messages, formatSkillPrompt(input.skill));

  const result: TurnContextResult = {
    messages,
    cancelled: false,
    sharedContext,
    skipped: [],
    imageCount: 0,
  };
  if (packs === 'folderAndSkill' || input.attachments.length === 0 || !from.vault) return result;

  input.onStatus?.('status.preparingAttachmentsForSend');
  const vault = from.vault;
  const resolved: AttachmentSource[] = [];
  for (const attachment of input.attachments) {
    const repointed =
      attachment.scope === 'chat' ? { ...attachment, chatId: input.chatId } : attachment;
    let source = attachmentSource(vault, repointed, input.chatId);
    if (!source) {
      const manifest = await vault.readManifest(repointed).catch(() => null);
      if (!manifest) {
        result.skipped.push(`vision_asset_missing:${attachment.fileName}`);
        continue;
      }
      source = attachmentSource(vault, { ...repointed, manifest }, input.chatId);
    }
    if (source) resolved.push(source);
  }
  const prepared = await prepareAttachmentsForSend(resolved, input.codec);
  result.skipped.push(...prepared.skipped);
  let images = prepared.images;
  if (images.length > 0 && input.decideVision) {
    const choice = await input.decideVision(images.length);
    if (choice === 'cancel') return { ...result, cancelled: true };
    if (choice === 'text_only') images = [];
  }
  messages = merge(
    result.messages,
    formatAttachedDocumentsBlock(prepared.files, input.userText, images.length > 0),
  );
  if (images.length > 0) {
    const last = messages[messages.length - 1]!;
    messages = [
      ...messages.slice(0, -1),
      {
        ...last,
        // Pictures of the message's links came first; a message takes four at most.
        images: [
          ...(last.images ?? []),
          ...images.map((image) => ({ base64: bytesToBase64(image.bytes), mediaType: image.mime })),
        ].slice(0, MAX_IMAGES_PER_MESSAGE),
      },
    ];
  }
  return { ...result, messages, imageCount: images.length };
}
