// Where packs live: files below "shared-context" in the chat data root on the desktop (and
// wherever a volume of the page's own is used), a browser database everywhere else.
import { loadOnFirstUse } from '@/kit/sharedFunctions';
import { categoryPathKey, normalizeCategoryPath } from '@/store/categoryPath';
import type { MarkdownVolume } from '@/vault/markdownVolume';
import type { SharedContextDatabase } from './sharedContextDatabase';
import { desktopPackKey, legacyDesktopPackKey } from './packKey';
import {
  buildItemChunkIndex,
  type ItemChunkIndex,
  type SharedContextItem,
  type SharedContextPack,
} from './sharedContextTypes';

export interface SharedContextStorage {
  /** Stored packs keep their key when it equals this one. */
  keyOf(path: readonly string[]): string;
  readPack(path: readonly string[]): Promise<SharedContextPack | null>;
  writePack(pack: SharedContextPack): Promise<void>;
  writeItem(pack: SharedContextPack, item: SharedContextItem): Promise<void>;
  removeItem(pack: SharedContextPack, itemId: string): Promise<void>;
  /** The stored chunk index of an item, or null (a read failure counts as absent). */
  readChunkIndex(pack: SharedContextPack, itemId: string): Promise<ItemChunkIndex | null>;
  listPacks(): Promise<SharedContextPack[]>;
  /** Moves a pack and its items to the key of `pack.categoryPath`, from `oldKey`. */
  movePack(pack: SharedContextPack, oldKey: string): Promise<void>;
}

function validPack(value: unknown): SharedContextPack | null {
  if (!value || typeof value !== 'object') return null;
  const pack = value as SharedContextPack;
  if (pack.schemaVersion !== 1 || !Array.isArray(pack.items)) return null;
  return pack;
}

const ROOT = 'shared-context';
const jsonFile = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

/** Packs as files: "shared-context/<key>/manifest.json", "items/<id>.json", ".chunks/<id>.json". */
export class VolumeSharedContextStorage implements SharedContextStorage {
  constructor(private readonly volume: MarkdownVolume) {}

  keyOf(path: readonly string[]): string {
    return desktopPackKey(path);
  }

  private checked(path: string): string {
    if (!path.startsWith(`${ROOT}/`) || path.includes('..'))
      throw new Error('refusing path outside shared-context/');
    return path;
  }

  private async write(path: string, value: unknown): Promise<void> {
    await this.volume.writeUtf8(this.checked(path), jsonFile(value));
  }

  private async readJson(path: string): Promise<unknown> {
    try {
      const text = await this.volume.readUtf8(this.checked(path));
      return text === null ? null : (JSON.parse(text) as unknown);
    } catch {
      return null;
    }
  }

  private readManifest(key: string): Promise<SharedContextPack | null> {
    return this.readJson(`${ROOT}/${key}/manifest.json`).then(validPack);
  }

  async readPack(path: readonly string[]): Promise<SharedContextPack | null> {
    const key = this.keyOf(path);
    if (key === '') return null;
    const pack = await this.readManifest(key);
    if (pack) return pack;
    // Packs written before keys were derived from non-ASCII names sit under "x"; one is
    // taken over only by the folder it was last written for.
    const legacy = legacyDesktopPackKey(path);
    if (legacy === key) return null;
    const old = await this.readManifest(legacy);
    if (!old || categoryPathKey(old.categoryPath) !== categoryPathKey(path)) return null;
    await this.writePack(old);
    for (const item of old.items) await this.writeItem(old, item);
    return old;
  }

  async writePack(pack: SharedContextPack): Promise<void> {
    const key = this.keyOf(pack.categoryPath);
    if (key === '') throw new Error('invalid categoryPath for shared context pack');
    const dir = this.checked(`${ROOT}/${key}`);
    await this.volume.mkdir(`${dir}/items`);
    await this.volume.mkdir(`${dir}/.chunks`);
    await this.write(`${dir}/manifest.json`, pack);
  }

  async writeItem(pack: SharedContextPack, item: SharedContextItem): Promise<void> {
    const dir = `${ROOT}/${this.keyOf(pack.categoryPath)}`;
    await this.write(`${dir}/items/${item.id}.json`, item);
    await this.write(`${dir}/.chunks/${item.id}.json`, buildItemChunkIndex(item));
  }

  async removeItem(pack: SharedContextPack, itemId: string): Promise<void> {
    const dir = `${ROOT}/${this.keyOf(pack.categoryPath)}`;
    for (const path of [`${dir}/items/${itemId}.json`, `${dir}/.chunks/${itemId}.json`]) {
      try {
        await this.volume.removeFile(this.checked(path));
      } catch {
        // the pack no longer lists the item; a file left behind is never read
      }
    }
  }

  async readChunkIndex(pack: SharedContextPack, itemId: string): Promise<ItemChunkIndex | null> {
    const value = (await this.readJson(
      `${ROOT}/${this.keyOf(pack.categoryPath)}/.chunks/${itemId}.json`,
    )) as ItemChunkIndex | null;
    return value && value.ingestVersion === 1 && Array.isArray(value.chunks) ? value : null;
  }

  async listPacks(): Promise<SharedContextPack[]> {
    if (!(await this.volume.isDirectory(ROOT))) return [];
    const packs: SharedContextPack[] = [];
    for (const name of await this.volume.listNames(ROOT)) {
      const pack = await this.readManifest(name);
      if (pack) packs.push(pack);
    }
    return packs;
  }

  async movePack(pack: SharedContextPack, oldKey: string): Promise<void> {
    const newKey = this.keyOf(pack.categoryPath);
    try {
      await this.volume.renameDir(`${ROOT}/${oldKey}`, `${ROOT}/${newKey}`);
    } catch {
      // The desktop's vault cannot rename folders: the pack is written anew under its new
      // key and the old manifest is emptied, so the old path no longer answers with it.
      for (const item of pack.items) await this.writeItem(pack, item);
      const old = await this.readManifest(oldKey);
      if (old) await this.write(`${ROOT}/${oldKey}/manifest.json`, { ...old, items: [] });
    }
    await this.writePack(pack);
  }
}

export const SHARED_CONTEXT_DB_NAME = 'quorvel-shared-context';

/**
 * Packs in the browser's database, keyed by the folder path. The database library is a script
 * of its own, loaded on first use.
 */
export class BrowserSharedContextStorage implements SharedContextStorage {
  private opened: SharedContextDatabase | null = null;
  private readonly db = loadOnFirstUse(() =>
    import('./sharedContextDatabase').then(({ SharedContextDatabase }) => {
      this.opened = new SharedContextDatabase(this.name);
      return this.opened;
    }),
  );

  constructor(private readonly name = SHARED_CONTEXT_DB_NAME) {}

  keyOf(path: readonly string[]): string {
    return categoryPathKey(normalizeCategoryPath(path));
  }

  async readPack(path: readonly string[]): Promise<SharedContextPack | null> {
    try {
      return validPack((await (await this.db()).packs.get(this.keyOf(path)))?.pack);
    } catch {
      return null;
    }
  }

  async writePack(pack: SharedContextPack): Promise<void> {
    await (await this.db()).packs.put({ pathKey: this.keyOf(pack.categoryPath), pack });
  }

  async writeItem(pack: SharedContextPack, item: SharedContextItem): Promise<void> {
    await (
      await this.db()
    ).chunks.put({
      pathKey: this.keyOf(pack.categoryPath),
      itemId: item.id,
      index: buildItemChunkIndex(item),
    });
  }

  async removeItem(pack: SharedContextPack, itemId: string): Promise<void> {
    await (await this.db()).chunks.delete([this.keyOf(pack.categoryPath), itemId]);
  }

  async readChunkIndex(pack: SharedContextPack, itemId: string): Promise<ItemChunkIndex | null> {
    try {
      const db = await this.db();
      return (await db.chunks.get([this.keyOf(pack.categoryPath), itemId]))?.index ?? null;
    } catch {
      return null;
    }
  }

  async listPacks(): Promise<SharedContextPack[]> {
    const db = await this.db();
    return (await db.packs.toArray()).map((r) => validPack(r.pack)).filter((p) => p !== null);
  }

  async movePack(pack: SharedContextPack, oldKey: string): Promise<void> {
    const newKey = this.keyOf(pack.categoryPath);
    const db = await this.db();
    await db.transaction('rw', db.packs, db.chunks, async () => {
      const chunks = await db.chunks.where('pathKey').equals(oldKey).toArray();
      await db.chunks.where('pathKey').equals(oldKey).delete();
      await db.chunks.bulkPut(chunks.map((c) => ({ ...c, pathKey: newKey })));
      await db.packs.delete(oldKey);
      await db.packs.put({ pathKey: newKey, pack });
    });
  }

  close(): void {
    this.opened?.close();
  }
}
