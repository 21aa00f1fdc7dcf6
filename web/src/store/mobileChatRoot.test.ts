import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { describe, expect, it, vi } from 'vitest';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { MarkdownChatStore } from './markdownChatStore';
import {
  copyChatTrees,
  importWebChatsToMarkdown,
  isDefaultMobileChatRoot,
  MOBILE_CHAT_ROOT_PREFERENCE,
  normalizeVolumePath,
  pickMobileChatRoot,
  resolveMobileChatRoot,
  sameMobileChatRoot,
  storedMobileChatRoot,
  volumeChoiceForChatRoot,
  type MobileRootPickers,
  type MobileRootServices,
  type PickerLabels,
} from './mobileChatRoot';
import { WebChatDatabase, WebChatStore } from './webChatStore';

const IOS_DOCS = '/private/var/mobile/Containers/Data/Application/0F1E/Documents';

describe('volume paths', () => {
  it.each([
    ['\\chats\\a//b/', 'chats/a/b'],
    ['', ''],
    ['/', ''],
  ])('%j reads as %j', (path, expected) => {
    expect(normalizeVolumePath(path)).toBe(expected);
  });

  it.each([
    ['chats/../secret', "path must not contain '..'"],
    ['..\\x', "path must not contain '..'"],
    ['chats/./a', "path must not contain '.' segments"],
  ])('%j is refused', (path, text) => {
    expect(() => normalizeVolumePath(path)).toThrow(text);
  });
});

describe('mobile chat roots', () => {
  it.each([
    ['documents:Quorvel', true],
    [' Quorvel ', true],
    [`file://${IOS_DOCS}`, true],
    [`file://${IOS_DOCS}/quorvel/`, true],
    [`file://${IOS_DOCS.replace('Documents', 'documents')}/Sub/QUORVEL`, true],
    [`file://${IOS_DOCS}/Quorvél`, false],
    [`file://${IOS_DOCS}/Other`, false],
    ['file:///sdcard/Quorvel', false],
    ['content://com.android.externalstorage.documents/tree/primary%3AQuorvel', false],
  ])('%j is the default root: %s', (root, expected) => {
    expect(isDefaultMobileChatRoot(root)).toBe(expected);
  });

  it.each([
    ['documents:Quorvel', `file://${IOS_DOCS}/Quorvel`, true],
    ['file:///private/var/x/My%20Chats', 'file:///var/x/my chats', true],
    ['/sdcard/chats/', ' /sdcard/chats', true],
    ['/sdcard/chats', '/sdcard/Chats', false],
    ['content://a/tree/b', 'content://a/tree/c', false],
  ])('%j and %j are the same root: %s', (a, b, expected) => {
    expect(sameMobileChatRoot(a, b)).toBe(expected);
  });

  it('stores the default root by its short name and others trimmed', () => {
    expect(storedMobileChatRoot(`file://${IOS_DOCS}/Quorvel`)).toBe('documents:Quorvel');
    expect(storedMobileChatRoot(' /sdcard/chats ')).toBe('/sdcard/chats');
  });

  it.each([
    ['content://tree/x', 'android', { kind: 'document-tree', uri: 'content://tree/x' }],
    ['documents:Quorvel', 'ios', { kind: 'app-documents', path: 'Quorvel', inDocumentsArea: true }],
    [
      `file://${IOS_DOCS}/Work/Chats`,
      'ios',
      { kind: 'app-documents', path: 'Work/Chats', inDocumentsArea: true },
    ],
    [
      'file:///Users/me/iCloud%20Drive/x',
      'ios',
      { kind: 'document-tree', uri: 'file:///Users/me/iCloud%20Drive/x' },
    ],
    [
      'file:///sdcard/My%20Chats',
      'android',
      { kind: 'app-documents', path: '/sdcard/My Chats', inDocumentsArea: false },
    ],
    [
      '/sdcard/chats',
      'android',
      { kind: 'app-documents', path: '/sdcard/chats', inDocumentsArea: false },
    ],
  ] as const)('%j on %s', (root, platform, expected) => {
    expect(volumeChoiceForChatRoot(root, platform)).toEqual(expected);
  });
});

function services(stored: string | null, reachable: (root: string) => boolean) {
  const prefs = new Map<string, string>();
  if (stored !== null) prefs.set(MOBILE_CHAT_ROOT_PREFERENCE, stored);
  const created = { count: 0 };
  const api: MobileRootServices = {
    readPreference: (key) => Promise.resolve(prefs.get(key) ?? null),
    writePreference: (key, value) => {
      if (value === null) prefs.delete(key);
      else prefs.set(key, value);
      return Promise.resolve();
    },
    probe: (root) => (reachable(root) ? Promise.resolve() : Promise.reject(new Error('gone'))),
    createDefaultFolder: () => {
      created.count += 1;
      return Promise.resolve();
    },
  };
  return { api, prefs, created };
}

describe('resolveMobileChatRoot', () => {
  it('keeps a stored root that answers', async () => {
    const { api, created } = services('content://tree/mine', () => true);
    expect(await resolveMobileChatRoot(api)).toEqual({ ok: true, root: 'content://tree/mine' });
    expect(created.count).toBe(0);
  });

  it('falls back to the default root, creating and storing it', async () => {
    const { api, prefs, created } = services(
      'content://tree/gone',
      (r) => r !== 'content://tree/gone',
    );
    expect(await resolveMobileChatRoot(api)).toEqual({ ok: true, root: 'documents:Quorvel' });
    expect(created.count).toBe(1);
    expect(prefs.get(MOBILE_CHAT_ROOT_PREFERENCE)).toBe('documents:Quorvel');
  });

  it('asks for a folder when even the default root cannot be reached', async () => {
    const { api } = services(null, () => false);
    expect(await resolveMobileChatRoot(api)).toEqual({ ok: false });
  });
});

describe('pickMobileChatRoot', () => {
  const labels: PickerLabels = {
    createFolderTitle: 't',
    createFolderMessage: 'm',
    createFolderAction: 'c',
    useFolderAction: 'u',
    cancelAction: 'x',
  };
  function pickers(over: Partial<MobileRootPickers>): MobileRootPickers {
    return {
      platform: 'android',
      pickDirectoryWithPlugin: () => Promise.reject(new Error('unexpected')),
      pickDirectory: () => Promise.resolve(null),
      mkdirIn: (parent, name) => Promise.resolve(`${parent}%2F${name}`),
      ...over,
    };
  }

  it.each([
    ['a folder already named Quorvel', 'content://t/QUORVEL', 'content://t/QUORVEL'],
    ['a content folder', 'content://t/docs', 'content://t/docs%2FQuorvel'],
    ['a plain path', '/sdcard/My Files', '/sdcard/My Files/Quorvel'],
    ['nothing', null, null],
  ])('%s', async (_name, picked, expected) => {
    const choice = await pickMobileChatRoot(
      pickers({ pickDirectory: () => Promise.resolve(picked) }),
      'Quorvel',
      labels,
    );
    expect(choice).toBe(expected);
  });

  it('uses the plugin on iOS and falls back to the general picker only when it is missing', async () => {
    const general = vi.fn(() => Promise.resolve('/x/Quorvel'));
    const missing = pickers({
      platform: 'ios',
      pickDirectoryWithPlugin: () =>
        Promise.reject(new Error('QuorvelMarkdownFs.pickDirectory unavailable on web')),
      pickDirectory: general,
    });
    expect(await pickMobileChatRoot(missing, 'Quorvel', labels)).toBe('/x/Quorvel');
    const failing = pickers({
      platform: 'ios',
      pickDirectoryWithPlugin: () => Promise.reject(new Error('denied')),
      pickDirectory: general,
    });
    expect(await pickMobileChatRoot(failing, 'Quorvel', labels)).toBeNull();
    expect(general).toHaveBeenCalledTimes(1);
  });
});

describe('moving chats into a root', () => {
  it('copies the chat and skill trees as text and leaves the old ones', async () => {
    const from = new MemoryMarkdownVolume();
    await from.writeUtf8('chats/a--123456/conversation.md', 'A');
    await from.writeUtf8('skills/drafts/new.skill.md', 'S');
    await from.mkdir('chats/empty');
    await from.writeUtf8('team-vault/x.txt', 'not copied');
    const to = new MemoryMarkdownVolume();
    await copyChatTrees(from, to);
    expect([...to.files]).toEqual([
      ['chats/a--123456/conversation.md', 'A'],
      ['skills/drafts/new.skill.md', 'S'],
    ]);
    expect(await to.isDirectory('chats/empty')).toBe(true);
    expect(from.files.size).toBe(3);
  });

  it('moves every chat of the web database into the root, then deletes the database', async () => {
    const name = 'import_test_db';
    const web = new WebChatStore({ retentionMs: 1e9, now: () => 5000, databaseName: name });
    const id = 'abcdef12-3456-4789-9abc-def012345678';
    await web.createChat(id);
    await web.touchChatMeta(id, 'Web chat');
    await web.addMessage(id, {
      id: 'bbbbbbbb-0000-4000-8000-000000000002',
      role: 'assistant',
      content: 'later',
      timestamp: 30,
    });
    await web.addMessage(id, {
      id: 'aaaaaaaa-0000-4000-8000-000000000001',
      role: 'user',
      content: 'first',
      timestamp: 20,
    });
    web.close();

    const volume = new MemoryMarkdownVolume();
    expect(await importWebChatsToMarkdown(volume, new WebChatDatabase(name))).toBe(1);
    const store = new MarkdownChatStore(volume);
    expect((await store.getMessages(id)).map((m) => m.content)).toEqual(['first', 'later']);
    expect((await store.listSummaries())[0]).toMatchObject({ title: 'Web chat', updatedAt: 5000 });
    expect(await Dexie.exists(name)).toBe(false);
    expect(await importWebChatsToMarkdown(volume, new WebChatDatabase('empty_db'))).toBe(0);
  });

  it('keeps the database when writing a chat fails', async () => {
    const name = 'import_fail_db';
    const web = new WebChatStore({ retentionMs: 1e9, databaseName: name });
    await web.createChat('not-a-uuid');
    web.close();
    await expect(
      importWebChatsToMarkdown(new MemoryMarkdownVolume(), new WebChatDatabase(name)),
    ).rejects.toThrow('invalid chat id');
    expect(await Dexie.exists(name)).toBe(true);
  });
});
