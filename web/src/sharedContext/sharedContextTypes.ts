// A folder's shared context: lasting notes and fetched pages that every chat in the folder
// and its subfolders is given.

export interface SharedContextItem {
  id: string;
  kind: 'url' | 'note' | 'vault';
  title: string;
  pinned: boolean;
  createdAt: number;
  updatedAt: number;
  url?: { url: string; fetchedText: string; fetchedAt: number };
  note?: { body: string };
  vault?: { path: string; text: string };
}

export interface SharedContextPack {
  schemaVersion: 1;
  id: string;
  categoryPath: string[];
  title: string;
  createdAt: number;
  updatedAt: number;
  items: SharedContextItem[];
}

export interface ItemChunk {
  chunkId: string;
  itemId: string;
  text: string;
  charStart: number;
  charEnd: number;
}

export interface ItemChunkIndex {
  itemId: string;
  ingestVersion: 1;
  chunks: ItemChunk[];
}

export type NewSharedContextItem = Omit<SharedContextItem, 'id' | 'createdAt' | 'updatedAt'> & {
  id?: string;
};

export function itemText(item: SharedContextItem): string {
  return (item.url?.fetchedText ?? item.note?.body ?? item.vault?.text ?? '').trim();
}

export function itemSource(item: SharedContextItem): string {
  if (item.kind === 'url' && item.url) return item.url.url;
  if (item.kind === 'vault' && item.vault) return item.vault.path;
  return item.title;
}

export function buildItemChunkIndex(item: SharedContextItem): ItemChunkIndex {
  const text = itemText(item);
  const chunks: ItemChunk[] = [];
  for (let start = 0, i = 0; start < text.length; start += 1200, i += 1) {
    const end = Math.min(text.length, start + 1200);
    chunks.push({
      chunkId: `${item.id}-c${i}`,
      itemId: item.id,
      text: text.slice(start, end),
      charStart: start,
      charEnd: end,
    });
  }
  return { itemId: item.id, ingestVersion: 1, chunks };
}

export function newSharedContextId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function')
    return crypto.randomUUID();
  const random = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36));
  return `sc-${Date.now().toString(36)}-${random.join('')}`;
}
