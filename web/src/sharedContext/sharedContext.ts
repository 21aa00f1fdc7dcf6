// The operations on folder packs, and the context a send gets from the packs of its chat's
// folder and that folder's parent.
import { normalizeCategoryPath } from '@/store/categoryPath';
import type { SharedContextStorage } from './sharedContextStorage';
import {
  buildItemChunkIndex,
  itemSource,
  itemText,
  newSharedContextId,
  type ItemChunk,
  type NewSharedContextItem,
  type SharedContextItem,
  type SharedContextPack,
} from './sharedContextTypes';

export class SharedContext {
  constructor(
    private readonly storage: SharedContextStorage,
    private readonly now: () => number = Date.now,
  ) {}

  readPack(path: readonly string[]): Promise<SharedContextPack | null> {
    return this.storage.readPack(normalizeCategoryPath(path));
  }

  /** The packs with items of each prefix of the path, widest first. */
  async packsForChat(path: readonly string[]): Promise<SharedContextPack[]> {
    const full = normalizeCategoryPath(path);
    const packs: SharedContextPack[] = [];
    for (let n = 1; n <= full.length; n += 1) {
      const pack = await this.storage.readPack(full.slice(0, n)).catch(() => null);
      if (pack && pack.items.length > 0) packs.push(pack);
    }
    return packs;
  }

  async ensurePack(path: readonly string[]): Promise<SharedContextPack> {
    const categoryPath = normalizeCategoryPath(path);
    if (categoryPath.length === 0) throw new Error('shared context requires a conversation folder');
    const existing = await this.storage.readPack(categoryPath);
    if (existing) return existing;
    const now = this.now();
    const pack: SharedContextPack = {
      schemaVersion: 1,
      id: newSharedContextId(),
      categoryPath,
      title: categoryPath[categoryPath.length - 1]!,
      createdAt: now,
      updatedAt: now,
      items: [],
    };
    await this.storage.writePack(pack);
    return pack;
  }

  async addItem(path: readonly string[], item: NewSharedContextItem): Promise<SharedContextItem> {
    const pack = await this.ensurePack(path);
    const now = this.now();
    const stored: SharedContextItem = {
      ...item,
      id: item.id ?? newSharedContextId(),
      createdAt: now,
      updatedAt: now,
    };
    const at = pack.items.findIndex((i) => i.id === stored.id);
    if (at >= 0) pack.items[at] = stored;
    else pack.items.push(stored);
    pack.updatedAt = now;
    await this.storage.writeItem(pack, stored);
    await this.storage.writePack(pack);
    return stored;
  }

  async updateItem(
    path: readonly string[],
    itemId: string,
    changes: Partial<SharedContextItem>,
  ): Promise<SharedContextItem> {
    const pack = await this.storage.readPack(normalizeCategoryPath(path));
    if (!pack) throw new Error('shared context pack not found');
    const at = pack.items.findIndex((i) => i.id === itemId);
    if (at < 0) throw new Error('shared context item not found');
    const old = pack.items[at]!;
    const now = this.now();
    const merged: SharedContextItem = {
      ...old,
      ...changes,
      id: old.id,
      kind: old.kind,
      createdAt: old.createdAt,
      updatedAt: now,
    };
    pack.items[at] = merged;
    pack.updatedAt = now;
    await this.storage.writeItem(pack, merged);
    await this.storage.writePack(pack);
    return merged;
  }

  async removeItem(path: readonly string[], itemId: string): Promise<void> {
    const pack = await this.storage.readPack(normalizeCategoryPath(path));
    if (!pack) throw new Error('shared context pack not found');
    pack.items = pack.items.filter((i) => i.id !== itemId);
    pack.updatedAt = this.now();
    await this.storage.removeItem(pack, itemId);
    await this.storage.writePack(pack);
  }

  /** A folder moved under `target`: its packs and those of its subfolders follow it. */
  remapAfterMove(source: readonly string[], target: readonly string[]): Promise<number> {
    const from = normalizeCategoryPath(source);
    const base = [...normalizeCategoryPath(target), from[from.length - 1] ?? ''];
    return this.remap(from, (below) => [...base, ...below]);
  }

  /** A folder renamed: its packs and those of its subfolders follow the new name. */
  remapAfterRename(source: readonly string[], newName: string): Promise<number> {
    const from = normalizeCategoryPath(source);
    return this.remap(from, (below) => [...from.slice(0, -1), newName, ...below]);
  }

  private async remap(from: string[], newPathOf: (below: string[]) => string[]): Promise<number> {
    if (from.length === 0) return 0;
    let remapped = 0;
    for (const pack of await this.storage.listPacks()) {
      const path = normalizeCategoryPath(pack.categoryPath);
      if (path.length < from.length || from.some((s, i) => path[i] !== s)) continue;
      const next = normalizeCategoryPath(newPathOf(path.slice(from.length)));
      const oldKey = this.storage.keyOf(path);
      const newKey = this.storage.keyOf(next);
      const moved: SharedContextPack = {
        ...pack,
        categoryPath: next,
        title: next[next.length - 1] ?? pack.title,
        updatedAt: this.now(),
      };
      if (oldKey === newKey) {
        if (next.join('\u0000') === path.join('\u0000')) continue;
        await this.storage.writePack(moved);
      } else {
        if (await this.storage.readPack(next))
          throw new Error(`shared context already exists at ${newKey}`);
        await this.storage.movePack(moved, oldKey);
      }
      remapped += 1;
    }
    return remapped;
  }

  /** The context of a send for a chat in `path`, chosen for the user's text. */
  async buildContextForSend(
    path: readonly string[],
    userText: string,
  ): Promise<SharedContextResult> {
    const packs = await this.packsForChat(path);
    if (packs.length === 0) return emptyContext();
    const chunksByPack = new Map<SharedContextPack, ItemChunk[]>();
    for (const pack of packs) {
      const chunks: ItemChunk[] = [];
      for (const item of pack.items) {
        if (item.pinned) continue;
        const stored = await this.storage.readChunkIndex(pack, item.id).catch(() => null);
        chunks.push(...(stored ?? buildItemChunkIndex(item)).chunks);
      }
      chunksByPack.set(pack, chunks);
    }
    return composeSharedContext(packs, chunksByPack, userText);
  }
}

export interface SharedContextResult {
  contextMarkdown: string;
  truncated: boolean;
  pinnedChars: number;
  ragChars: number;
  packCount: number;
  itemCount: number;
  packs: SharedContextPack[];
  chipLabel: string;
  statusKey: 'status.sharedContextTruncated' | 'status.sharedContextUsing' | null;
  statusParams: Record<string, number>;
}

function emptyContext(): SharedContextResult {
  return {
    contextMarkdown: '',
    truncated: false,
    pinnedChars: 0,
    ragChars: 0,
    packCount: 0,
    itemCount: 0,
    packs: [],
    chipLabel: '',
    statusKey: null,
    statusParams: {},
  };
}

const BUDGET = 10_000;
const PINNED_ITEM_LIMIT = 2_500;
const EXCERPTS = 8;

/** The terms of a user text: runs of a-z, 0-9 and CJK ideographs of two or more characters. */
export function contextTerms(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[^a-z0-9\u4e00-\u9fff]+/)
    .map((t) => t.trim())
    .filter((t) => t.length >= 2);
}

export function composeSharedContext(
  packs: SharedContextPack[],
  chunksByPack: Map<SharedContextPack, ItemChunk[]>,
  userText: string,
): SharedContextResult {
  let budget = BUDGET;
  let truncated = false;
  let pinnedChars = 0;
  let ragChars = 0;
  const lines = [
    '# Shared context (folder)',
    '',
    'Lasting facts bound to this conversation’s folders. Prefer these over guesses when relevant.',
    'Pinned sections are always included; other excerpts are selected for relevance.',
    'Do not cite excerpt headers with bracket tokens (no `[uuid]` / `[id]` markers).',
    '',
  ];
  for (const pack of packs) {
    if (budget <= 0) break;
    const pinned = pack.items.filter((i) => i.pinned);
    if (pinned.length === 0) continue;
    const where = pack.categoryPath.length > 0 ? pack.categoryPath.join(' → ') : pack.title;
    lines.push(`## Always included — ${where}`, '');
    for (const item of pinned) {
      let text = itemText(item);
      if (text.length > PINNED_ITEM_LIMIT) text = `${text.slice(0, PINNED_ITEM_LIMIT)}\n…`;
      const block = [`### ${item.title}`, `_${itemSource(item)}_`, '', text, ''].join('\n');
      if (block.length > budget) {
        const cut = block.slice(0, budget);
        if (cut.trim() !== '') {
          lines.push(cut, '', '_…pinned context truncated_');
          pinnedChars += cut.length;
        }
        budget = 0;
        truncated = true;
        break;
      }
      lines.push(block);
      pinnedChars += block.length;
      budget -= block.length;
    }
  }
  const allChunks = packs.flatMap((pack) => chunksByPack.get(pack) ?? []);
  if (allChunks.length > 0) {
    if (budget <= 0) truncated = true;
    else {
      const terms = [...new Set(contextTerms(userText))];
      let chosen: ItemChunk[];
      if (terms.length === 0) chosen = allChunks.slice(0, EXCERPTS);
      else
        chosen = allChunks
          .map((chunk) => {
            const text = chunk.text.toLowerCase();
            let score = 0;
            for (const term of terms) if (text.includes(term)) score += term.length >= 4 ? 3 : 1;
            return { chunk, score };
          })
          .filter((c) => c.score > 0)
          .sort((a, b) => b.score - a.score || a.chunk.charStart - b.chunk.charStart)
          .slice(0, EXCERPTS)
          .map((c) => c.chunk);
      if (chosen.length > 0) {
        const items = new Map(packs.flatMap((p) => p.items.map((i) => [i.id, i] as const)));
        lines.push('## Used when relevant', '');
        for (const chunk of chosen) {
          const item = items.get(chunk.itemId);
          const title = item ? item.title.trim() || item.id : 'note';
          const block = [`### Excerpt — ${title}`, '', chunk.text.trim(), ''].join('\n');
          if (block.length > budget) {
            truncated = true;
            break;
          }
          lines.push(block);
          ragChars += block.length;
          budget -= block.length;
        }
      }
    }
  }
  const joined = lines.join('\n').trim();
  const itemCount = packs.reduce((n, p) => n + p.items.length, 0);
  return {
    contextMarkdown: joined.length > 40 ? `${joined}\n` : '',
    truncated,
    pinnedChars,
    ragChars,
    packCount: packs.length,
    itemCount,
    packs,
    chipLabel: packs.map((p) => p.categoryPath[p.categoryPath.length - 1] ?? p.title).join(' · '),
    statusKey: truncated ? 'status.sharedContextTruncated' : 'status.sharedContextUsing',
    statusParams: truncated ? {} : { count: itemCount, folders: packs.length },
  };
}
