// The vault on disk: attachments of a chat below its folder, the team's reference files in
// "team-vault", each with its manifest, chunk index and vision assets. Files that are not
// text are kept as base64 text ("*.bytes.b64"), as the volume stores text only.
import { base64UrlToBytes, bytesToBase64 } from '@/channel/base64url';
import type { ChunkIndex, IngestManifest, VaultPick } from './ingestTypes';
import type { MarkdownVolume } from './markdownVolume';

/** Reads a picked file into its manifest, chunks and pictures; the readers load on first use. */
async function ingest(fileId: string, pick: VaultPick) {
  const { ingestFile } = await import('./ingestDocument');
  return ingestFile(fileId, pick);
}

export type AttachmentScope = 'chat' | 'team';

export interface SavedAttachment {
  fileId: string;
  fileName: string;
  scope: AttachmentScope;
  chatId?: string;
  manifest: IngestManifest;
  storageRel: string;
}

/** An asset id as a file name. */
export function assetFileName(assetId: string): string {
  return assetId.replace(/[^\p{L}\p{N}._-]+/gu, '_').slice(0, 120);
}

/** A file name safe to keep in the team vault. */
export function safeVaultFileName(fileName: string): string {
  const trimmed = fileName.trim() || 'file';
  const dot = trimmed.lastIndexOf('.');
  const base = dot > 0 ? trimmed.slice(0, dot) : trimmed;
  const ext = dot > 0 ? trimmed.slice(dot + 1) : '';
  const safeBase =
    base
      .replace(/[^\w.\-()+ ]+/g, '-')
      .replace(/-+/g, '-')
      .replace(/^-+|-+$/g, '')
      .slice(0, 80) || 'file';
  const safeExt = ext.replace(/[^\w.+-]/g, '').slice(0, 16);
  return safeExt ? `${safeBase}.${safeExt}` : safeBase;
}

export function parseChunkIndex(text: string): ChunkIndex {
  const value = JSON.parse(text) as Partial<ChunkIndex> | null;
  if (!value || value.ingestVersion !== 1 || !Array.isArray(value.chunks))
    throw new Error('invalid chunk index');
  return value as ChunkIndex;
}

const json = (value: unknown) => JSON.stringify(value, null, 2);

function frontMatterChatId(text: string): string | null {
  if (!text.startsWith('---')) return null;
  const end = text.indexOf('\n---', 3);
  const head = end < 0 ? text : text.slice(0, end);
  const match = /^(?:chatId|chat_id):\s*(.+?)\s*$/m.exec(head);
  if (!match) return null;
  return match[1]!.replace(/^(['"])(.*)\1$/, '$2');
}

/** The folder of a chat below the chats folder: the folder whose transcript names it. */
export async function findChatFolder(
  volume: MarkdownVolume,
  chatId: string,
): Promise<string | null> {
  const chatsDir = (await volume.isDirectory('chats')) ? 'chats' : 'conversations';
  if (!(await volume.isDirectory(chatsDir))) return null;
  const wanted = chatId.toLowerCase();
  const walk = async (dir: string): Promise<string | null> => {
    for (const name of await volume.listNames(dir)) {
      const path = `${dir}/${name}`;
      if (!(await volume.isDirectory(path))) continue;
      const transcript = await volume.readUtf8(`${path}/conversation.md`).catch(() => null);
      if (transcript !== null) {
        if (frontMatterChatId(transcript)?.toLowerCase() === wanted) return path;
        continue;
      }
      const inner = await walk(path);
      if (inner) return inner;
    }
    return null;
  };
  return walk(chatsDir);
}

const TEAM = 'team-vault';

/** An image edited from an attachment, as `saveChatDerivedImage` takes it. */
export interface DerivedImageInput {
  bytes: Uint8Array;
  mime: string;
  derivedFrom: { fileId: string; fileName: string; scope: AttachmentScope };
  revision?: number;
  baseUsed?: string;
  track?: string;
  note?: string;
}

export interface SavedDerivedImage {
  fileId: string;
  fileName: string;
  /** The derived image's folder name below the chat's "derived" folder. */
  folder: string;
  storageRel: string;
}

/** A folder name handed in by a caller: one path segment, never a way up or across. */
function checkedBasename(name: string): string {
  const trimmed = name.trim();
  if (trimmed === '' || trimmed === '.' || trimmed === '..' || /[/\\]/.test(trimmed))
    throw new Error('invalid path segment');
  return trimmed;
}

export class VaultService {
  constructor(
    private readonly volume: MarkdownVolume,
    private readonly newId: () => string = () => crypto.randomUUID(),
    private readonly now: () => number = Date.now,
  ) {}

  private async chatFolder(chatId: string): Promise<string> {
    const folder = await findChatFolder(this.volume, chatId);
    if (!folder) throw new Error('chat folder not found');
    return folder;
  }

  private async writeBytes(path: string, bytes: Uint8Array): Promise<void> {
    await this.volume.writeUtf8(path, bytesToBase64(bytes));
  }

  private async readBytes(path: string): Promise<Uint8Array | null> {
    const text = await this.volume.readUtf8(path);
    return text === null ? null : base64UrlToBytes(text.trim());
  }

  async saveChatAttachment(chatId: string, pick: VaultPick): Promise<SavedAttachment> {
    const folder = `${await this.chatFolder(chatId)}/attachments`;
    const fileId = this.newId();
    const { manifest, chunkIndex, assets } = await ingest(fileId, pick);
    const dir = `${folder}/${fileId}`;
    await this.volume.mkdir(dir);
    await this.writeBytes(`${dir}/file.bytes.b64`, pick.bytes);
    await this.volume.writeUtf8(`${dir}/manifest.json`, json(manifest));
    await this.volume.writeUtf8(`${dir}/chunks.json`, json(chunkIndex));
    for (const asset of assets)
      await this.writeBytes(`${dir}/vision/${assetFileName(asset.assetId)}.bytes.b64`, asset.bytes);
    return { fileId, fileName: pick.fileName, scope: 'chat', chatId, manifest, storageRel: dir };
  }

  async saveTeamReference(pick: VaultPick): Promise<SavedAttachment> {
    for (const dir of ['reference', '.manifest', '.chunks', '.vision'])
      await this.volume.mkdir(`${TEAM}/${dir}`);
    const fileId = this.newId();
    const { manifest, chunkIndex, assets } = await ingest(fileId, pick);
    const storageRel = `${TEAM}/reference/${fileId}--${safeVaultFileName(pick.fileName)}.bytes.b64`;
    await this.writeBytes(storageRel, pick.bytes);
    await this.volume.writeUtf8(`${TEAM}/.manifest/${fileId}.json`, json(manifest));
    await this.volume.writeUtf8(`${TEAM}/.chunks/${fileId}.json`, json(chunkIndex));
    for (const asset of assets)
      await this.writeBytes(
        `${TEAM}/.vision/${fileId}/${assetFileName(asset.assetId)}.bytes.b64`,
        asset.bytes,
      );
    return { fileId, fileName: pick.fileName, scope: 'team', manifest, storageRel };
  }

  async listTeamReferences(): Promise<IngestManifest[]> {
    const dir = `${TEAM}/.manifest`;
    if (!(await this.volume.isDirectory(dir))) return [];
    const manifests: { name: string; manifest: IngestManifest }[] = [];
    for (const name of await this.volume.listNames(dir)) {
      if (!name.endsWith('.json')) continue;
      try {
        const text = await this.volume.readUtf8(`${dir}/${name}`);
        if (text !== null) manifests.push({ name, manifest: JSON.parse(text) as IngestManifest });
      } catch {
        // an unreadable manifest is passed over
      }
    }
    return manifests.sort((a, b) => a.name.localeCompare(b.name)).map((m) => m.manifest);
  }

  private async loadChunkIndexAt(path: string): Promise<ChunkIndex | null> {
    const text = await this.volume.readUtf8(path);
    return text === null ? null : parseChunkIndex(text);
  }

  async loadChatChunkIndex(chatId: string, fileId: string): Promise<ChunkIndex | null> {
    return this.loadChunkIndexAt(
      `${await this.chatFolder(chatId)}/attachments/${fileId}/chunks.json`,
    );
  }

  loadTeamChunkIndex(fileId: string): Promise<ChunkIndex | null> {
    return this.loadChunkIndexAt(`${TEAM}/.chunks/${fileId}.json`);
  }

  async readChatAttachmentBytes(chatId: string, fileId: string): Promise<Uint8Array | null> {
    return this.readBytes(`${await this.chatFolder(chatId)}/attachments/${fileId}/file.bytes.b64`);
  }

  readTeamBytes(reference: { fileId: string; fileName: string }): Promise<Uint8Array | null> {
    return this.readBytes(
      `${TEAM}/reference/${reference.fileId}--${safeVaultFileName(reference.fileName)}.bytes.b64`,
    );
  }

  async readChatVisionAsset(
    chatId: string,
    fileId: string,
    assetId: string,
  ): Promise<Uint8Array | null> {
    const folder = await this.chatFolder(chatId);
    return this.readBytes(
      `${folder}/attachments/${fileId}/vision/${assetFileName(assetId)}.bytes.b64`,
    );
  }

  async readManifest(reference: {
    fileId: string;
    scope: AttachmentScope;
    chatId?: string;
  }): Promise<IngestManifest | null> {
    const path =
      reference.scope === 'team'
        ? `${TEAM}/.manifest/${reference.fileId}.json`
        : `${await this.chatFolder(reference.chatId ?? '')}/attachments/${reference.fileId}/manifest.json`;
    const text = await this.volume.readUtf8(path);
    return text === null ? null : (JSON.parse(text) as IngestManifest);
  }

  readTeamVisionAsset(fileId: string, assetId: string): Promise<Uint8Array | null> {
    return this.readBytes(`${TEAM}/.vision/${fileId}/${assetFileName(assetId)}.bytes.b64`);
  }

  // ---- edited images ---------------------------------------------------------------------

  /**
   * Keeps an edited image below the chat's "derived" folder, in a folder of its own named by
   * the source's safe base name and "-edited" ("-edited-2", "-edited-3"… while taken).
   */
  async saveChatDerivedImage(chatId: string, input: DerivedImageInput): Promise<SavedDerivedImage> {
    const derived = `${await this.chatFolder(chatId)}/derived`;
    const safe = safeVaultFileName(input.derivedFrom.fileName);
    const dot = safe.lastIndexOf('.');
    const base = dot > 0 ? safe.slice(0, dot) : safe;
    const extension = dot > 0 ? safe.slice(dot) : '.png';
    let folder = `${base}-edited`;
    for (let n = 2; await this.volume.exists(`${derived}/${folder}`); n += 1)
      folder = `${base}-edited-${n}`;
    const dir = `${derived}/${folder}`;
    const fileId = this.newId();
    const fileName = `${folder}${extension}`;
    await this.volume.mkdir(dir);
    await this.writeBytes(`${dir}/bytes.b64`, input.bytes);
    await this.volume.writeUtf8(
      `${dir}/manifest.json`,
      json({
        fileId,
        fileName,
        mime: input.mime,
        modality: 'image',
        derivedFrom: { ...input.derivedFrom },
        revision: input.revision ?? 1,
        baseUsed: input.baseUsed ?? 'original',
      }),
    );
    await this.volume.writeUtf8(
      `${dir}/edit-recipe.json`,
      json({
        version: 1,
        track: input.track ?? 'model-raster',
        ...(input.note !== undefined ? { note: input.note } : {}),
        savedAt: new Date(this.now()).toISOString(),
      }),
    );
    return { fileId, fileName, folder, storageRel: dir };
  }

  /** The names of the chat's derived-image folders; none when it has no "derived" folder. */
  async listChatDerivedFolderBasenames(chatId: string): Promise<string[]> {
    const derived = `${await this.chatFolder(chatId)}/derived`;
    if (!(await this.volume.isDirectory(derived))) return [];
    const names: string[] = [];
    for (const name of await this.volume.listNames(derived))
      if (await this.volume.isDirectory(`${derived}/${name}`)) names.push(name);
    return names;
  }

  /** The bytes of a derived image by its folder name, or null when it has none. */
  async readChatDerivedBytes(chatId: string, folder: string): Promise<Uint8Array | null> {
    const name = checkedBasename(folder);
    return this.readBytes(`${await this.chatFolder(chatId)}/derived/${name}/bytes.b64`);
  }

  /** The bytes of the derived image whose manifest names `fileId`, or null. */
  async readChatDerivedBytesByFileId(chatId: string, fileId: string): Promise<Uint8Array | null> {
    const derived = `${await this.chatFolder(chatId)}/derived`;
    for (const folder of await this.listChatDerivedFolderBasenames(chatId)) {
      const text = await this.volume.readUtf8(`${derived}/${folder}/manifest.json`);
      if (text === null) continue;
      let manifest: { fileId?: unknown };
      try {
        manifest = JSON.parse(text) as { fileId?: unknown };
      } catch {
        continue; // an unreadable manifest is passed over
      }
      if (manifest.fileId === fileId) return this.readBytes(`${derived}/${folder}/bytes.b64`);
    }
    return null;
  }
}
