import { describe, expect, it } from 'vitest';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { MarkdownChatStore } from './markdownChatStore';
import {
  AppDocumentsVolume,
  DocumentTreeVolume,
  unavailableMarkdownFs,
  volumeForChatRoot,
  type AppFileService,
  type MarkdownFsPlugin,
} from './mobileVolumes';
import { defaultScheduledState } from './scheduledState';

const TREE = 'content://tree/root';

/** The document-tree plugin over files in memory: a folder's URI is the tree's plus its path. */
function fakePlugin(disk: MemoryMarkdownVolume): MarkdownFsPlugin & { calls: string[] } {
  const rel = (uri: string) => uri.slice(TREE.length).replace(/^\//, '');
  const uriOf = (path: string) => (path === '' ? TREE : `${TREE}/${path}`);
  const join = (parentUri: string, name: string) =>
    [rel(parentUri), name].filter(Boolean).join('/');
  const calls: string[] = [];
  return {
    calls,
    async listDir({ uri }) {
      calls.push('listDir');
      if (!(await disk.isDirectory(rel(uri)))) throw new Error('not a folder');
      const entries = [];
      for (const name of await disk.listNames(rel(uri))) {
        const path = join(uri, name);
        entries.push({ name, uri: uriOf(path), isDirectory: await disk.isDirectory(path) });
      }
      return { entries };
    },
    async readUtf8({ uri }) {
      const data = await disk.readUtf8(rel(uri));
      if (data === null) throw new Error('unreadable');
      return { data };
    },
    async writeUtf8({ uri, data }) {
      if (!disk.files.has(rel(uri))) throw new Error('no such file');
      await disk.writeUtf8(rel(uri), data);
    },
    async mkdir({ parentUri, name }) {
      await disk.mkdir(join(parentUri, name));
      return { uri: uriOf(join(parentUri, name)) };
    },
    async createFile({ parentUri, name, data }) {
      await disk.writeUtf8(join(parentUri, name), data);
      return { uri: uriOf(join(parentUri, name)) };
    },
    async deleteRecursive({ uri }) {
      await disk.removeRecursive(rel(uri));
    },
    pickDirectory: () => Promise.resolve({ path: TREE }),
  };
}

/** The shell's file service over files in memory; paths are taken as they come. */
function fakeFiles(disk: MemoryMarkdownVolume): AppFileService {
  const exists = (path: string) => disk.exists(path);
  return {
    readdir: (path) => disk.listNames(path),
    readFile: async (path) => {
      const data = await disk.readUtf8(path);
      if (data === null) throw new Error('File does not exist.');
      return data;
    },
    writeFile: (path, data) => disk.writeUtf8(path, data),
    mkdir: async (path) => {
      if (await exists(path))
        throw Object.assign(new Error('Directory exists'), { code: 'OS-PLUG-FILE-0010' });
      await disk.mkdir(path);
    },
    rename: (from, to) => disk.renameDir(from, to),
    rmdir: (path) => disk.removeRecursive(path),
    deleteFile: (path) => disk.removeFile(path),
    stat: async (path) => {
      if (!(await exists(path))) throw new Error('File does not exist.');
      return { type: (await disk.isDirectory(path)) ? 'directory' : 'file' };
    },
  };
}

const A = 'abcdef12-3456-4789-9abc-def012345678';

describe.each([
  [
    'a document tree',
    (disk: MemoryMarkdownVolume) => new DocumentTreeVolume(fakePlugin(disk), TREE),
  ],
  [
    'the app documents area',
    (disk: MemoryMarkdownVolume) => new AppDocumentsVolume(fakeFiles(disk), 'Quorvel', true),
  ],
])('the markdown store over %s', (name, volumeOver) => {
  it('creates, renames, files and deletes a chat, carrying its scheduled state along', async () => {
    const disk = new MemoryMarkdownVolume();
    if (name === 'the app documents area') await disk.mkdir('Quorvel');
    const base = name === 'the app documents area' ? 'Quorvel/' : '';
    const store = new MarkdownChatStore(volumeOver(disk), { now: () => 5000 });
    await store.createChat(A);
    const state = defaultScheduledState(7);
    state.taskDefinitions = state.taskDefinitions.slice(0, 1);
    await store.setConversationScheduledState(A, state);
    await store.addMessage(A, { role: 'user', content: 'hello', timestamp: 6000 });
    await store.touchChatMeta(A, 'Kyoto trip');
    await store.setChatCategoryPath(A, ['Travel']);
    expect(await store.findFolderBasename(A)).toBe('travel/kyoto-trip--abcdef');
    expect(disk.files.has(`${base}chats/travel/kyoto-trip--abcdef/scheduled.json`)).toBe(true);
    expect(await store.getConversationScheduledState(A)).toEqual(state);
    expect(await store.listSummaries()).toEqual([
      {
        id: A,
        title: 'Kyoto trip',
        updatedAt: 5000,
        preview: 'hello',
        expiresAt: null,
        categoryPath: ['Travel'],
      },
    ]);
    await store.setChatCategoryPath(A, null);
    expect(await disk.isDirectory(`${base}chats/travel`)).toBe(false);
    await store.deleteChat(A);
    expect(await store.listSummaries()).toEqual([]);
    expect(disk.files.has(`${base}chats/README.txt`)).toBe(true);
  });
});

describe('DocumentTreeVolume', () => {
  it('names what it cannot find and refuses a file in the way of a folder', async () => {
    const disk = new MemoryMarkdownVolume();
    await disk.writeUtf8('chats/note.txt', 'x');
    const volume = new DocumentTreeVolume(fakePlugin(disk), TREE);
    await expect(volume.listNames('chats/missing/deeper')).rejects.toThrow(
      'path not found: chats/missing/deeper (missing missing)',
    );
    await expect(volume.mkdir('chats/note.txt/x')).rejects.toThrow(
      'path segment is not a directory: chats/note.txt',
    );
    await expect(volume.renameDir('chats', 'other')).rejects.toThrow(
      'renameDir: missing conversation.md',
    );
    await expect(volume.listNames('chats/../x')).rejects.toThrow("path must not contain '..'");
    expect(await volume.readUtf8('chats/none.txt')).toBeNull();
    expect(await volume.isDirectory('')).toBe(true);
    expect(await volume.isDirectory('chats/note.txt')).toBe(false);
    expect(await volume.removeDirIfEmpty('chats')).toBe(false);
  });

  it('keeps the old folder when a file of it cannot be read', async () => {
    const disk = new MemoryMarkdownVolume();
    await disk.writeUtf8('chats/a--abcdef/conversation.md', 'T');
    await disk.writeUtf8('chats/a--abcdef/scheduled.json', '{}');
    const plugin = fakePlugin(disk);
    const readUtf8 = plugin.readUtf8.bind(plugin);
    plugin.readUtf8 = (args) =>
      args.uri.endsWith('scheduled.json') ? Promise.reject(new Error('denied')) : readUtf8(args);
    await expect(
      new DocumentTreeVolume(plugin, TREE).renameDir('chats/a--abcdef', 'chats/b--abcdef'),
    ).rejects.toThrow('denied');
    expect(disk.files.get('chats/a--abcdef/scheduled.json')).toBe('{}');
  });

  it('fails with the plugin text off the mobile shell', async () => {
    const volume = new DocumentTreeVolume(unavailableMarkdownFs, TREE);
    await expect(volume.listNames('')).rejects.toThrow('QuorvelMarkdownFs unavailable on web');
    await expect(unavailableMarkdownFs.pickDirectory({})).rejects.toThrow(
      'QuorvelMarkdownFs.pickDirectory unavailable on web',
    );
    expect(await volume.exists('chats')).toBe(false);
  });
});

describe('AppDocumentsVolume', () => {
  it('creates folders that may already exist, but not over a file', async () => {
    const disk = new MemoryMarkdownVolume();
    const volume = new AppDocumentsVolume(fakeFiles(disk), '/data/Quorvel/', false);
    await volume.mkdir('chats/a');
    await volume.mkdir('chats/a');
    await volume.writeUtf8('chats/file', 'x');
    await expect(volume.mkdir('chats/file')).rejects.toThrow('Directory exists');
    expect(await volume.listNames('\\chats\\')).toEqual(['a', 'file']);
    expect(await volume.readUtf8('chats/none')).toBeNull();
    expect([...disk.files.keys()]).toEqual(['data/Quorvel/chats/file']);
  });

  it('is chosen for the default root and plain paths, the tree for content URIs', () => {
    const services = { fs: fakeFiles(new MemoryMarkdownVolume()), plugin: unavailableMarkdownFs };
    expect(volumeForChatRoot('documents:Quorvel', 'android', services)).toBeInstanceOf(
      AppDocumentsVolume,
    );
    expect(volumeForChatRoot('content://x/tree/y', 'android', services)).toBeInstanceOf(
      DocumentTreeVolume,
    );
    expect(volumeForChatRoot('/sdcard/chats', 'android', services)).toBeInstanceOf(
      AppDocumentsVolume,
    );
  });
});
