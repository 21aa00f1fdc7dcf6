// Edited images kept below a chat's "derived" folder.
import { describe, expect, it } from 'vitest';
import { MemoryMarkdownVolume } from './markdownVolume';
import { VaultService } from './vaultService';

const CHAT = '0f8fad5b-d9cb-469f-a165-70867728950e';
const FOLDER = `chats/trip--${CHAT}`;

function setUp() {
  const volume = new MemoryMarkdownVolume();
  void volume.writeUtf8(`${FOLDER}/conversation.md`, `---\nchatId: ${CHAT}\ntitle: Trip\n---\n`);
  let n = 0;
  const vault = new VaultService(
    volume,
    () => `id-${(n += 1)}`,
    () => Date.UTC(2026, 11, 17, 9, 30),
  );
  return { volume, vault };
}

const source = { fileId: 'src-1', fileName: 'Holiday photo!.JPG', scope: 'chat' as const };

describe('derived images', () => {
  it('saves the bytes, manifest and recipe in a folder named after the source, numbered when taken', async () => {
    const { volume, vault } = setUp();
    const bytes = new Uint8Array([1, 2, 3, 250]);
    const first = await vault.saveChatDerivedImage(CHAT, {
      bytes,
      mime: 'image/jpeg',
      derivedFrom: source,
      note: 'crop',
    });
    const second = await vault.saveChatDerivedImage(CHAT, {
      bytes,
      mime: 'image/jpeg',
      derivedFrom: source,
    });
    const third = await vault.saveChatDerivedImage(CHAT, {
      bytes,
      mime: 'image/png',
      derivedFrom: { ...source, fileName: 'scan' },
      revision: 2,
      baseUsed: 'previous',
      track: 'pixel',
    });
    expect([first, second, third].map((s) => [s.folder, s.fileName])).toEqual([
      ['Holiday photo-edited', 'Holiday photo-edited.JPG'],
      ['Holiday photo-edited-2', 'Holiday photo-edited-2.JPG'],
      ['scan-edited', 'scan-edited.png'],
    ]);
    expect(
      JSON.parse((await volume.readUtf8(`${FOLDER}/derived/Holiday photo-edited/manifest.json`))!),
    ).toEqual({
      fileId: 'id-1',
      fileName: 'Holiday photo-edited.JPG',
      mime: 'image/jpeg',
      modality: 'image',
      derivedFrom: source,
      revision: 1,
      baseUsed: 'original',
    });
    expect(await volume.readUtf8(`${FOLDER}/derived/Holiday photo-edited/edit-recipe.json`)).toBe(
      '{\n  "version": 1,\n  "track": "model-raster",\n  "note": "crop",\n  "savedAt": "2026-12-17T09:30:00.000Z"\n}',
    );
    expect(
      JSON.parse((await volume.readUtf8(`${FOLDER}/derived/scan-edited/edit-recipe.json`))!),
    ).toEqual({
      version: 1,
      track: 'pixel',
      savedAt: '2026-12-17T09:30:00.000Z',
    });

    expect(await vault.listChatDerivedFolderBasenames(CHAT)).toEqual([
      'Holiday photo-edited',
      'Holiday photo-edited-2',
      'scan-edited',
    ]);
    expect(await vault.readChatDerivedBytes(CHAT, 'Holiday photo-edited-2')).toEqual(bytes);
    expect(await vault.readChatDerivedBytesByFileId(CHAT, third.fileId)).toEqual(bytes);
    expect(await vault.readChatDerivedBytesByFileId(CHAT, 'no-such-id')).toBeNull();
    expect(await vault.readChatDerivedBytes(CHAT, 'missing-edited')).toBeNull();
  });

  it('a chat without edits lists none; an unknown chat fails', async () => {
    const { vault } = setUp();
    expect(await vault.listChatDerivedFolderBasenames(CHAT)).toEqual([]);
    await expect(vault.listChatDerivedFolderBasenames('nope')).rejects.toThrow(
      'chat folder not found',
    );
  });

  it.each(['../other', 'a/b', 'a\\b', '..', '.', ' '])(
    'a folder name %j that is not one segment is refused',
    async (name) => {
      const { vault } = setUp();
      await expect(vault.readChatDerivedBytes(CHAT, name)).rejects.toThrow('invalid path segment');
    },
  );
});
