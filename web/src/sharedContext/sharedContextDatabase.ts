// The browser database of shared-context packs (loaded on first use by the browser storage).
import Dexie, { type Table } from 'dexie';
import type { ItemChunkIndex, SharedContextPack } from './sharedContextTypes';

export interface PackRecord {
  pathKey: string;
  pack: SharedContextPack;
}

export interface ChunkRecord {
  pathKey: string;
  itemId: string;
  index: ItemChunkIndex;
}

export class SharedContextDatabase extends Dexie {
  packs!: Table<PackRecord, string>;
  chunks!: Table<ChunkRecord, [string, string]>;

  constructor(name: string) {
    super(name);
    this.version(1).stores({ packs: 'pathKey', chunks: '[pathKey+itemId], pathKey' });
  }
}
