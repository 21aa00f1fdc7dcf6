import { describe, expect, it, vi } from 'vitest';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { MOBILE_CHAT_ROOT_PREFERENCE, type PickerLabels } from './mobileChatRoot';
import {
  chooseMobileFolder,
  openMobileGate,
  takeDefaultMobileFolder,
  type MobileShellServices,
} from './mobileStorageGate';

const labels: PickerLabels = {
  createFolderTitle: 't',
  createFolderMessage: 'm',
  createFolderAction: 'c',
  useFolderAction: 'u',
  cancelAction: 'x',
};

function shell(options: { stored?: string; picked?: string | null; reachable?: boolean } = {}) {
  const prefs = new Map<string, string>();
  if (options.stored) prefs.set(MOBILE_CHAT_ROOT_PREFERENCE, options.stored);
  const volumes = new Map<string, MemoryMarkdownVolume>();
  const volumeFor = (root: string) => {
    if (!volumes.has(root)) volumes.set(root, new MemoryMarkdownVolume());
    return volumes.get(root)!;
  };
  const imported: string[] = [];
  const services: MobileShellServices = {
    readPreference: (key) => Promise.resolve(prefs.get(key) ?? null),
    writePreference: (key, value) => {
      if (value === null) prefs.delete(key);
      else prefs.set(key, value);
      return Promise.resolve();
    },
    probe: () =>
      options.reachable === false
        ? Promise.reject(new Error('Permission denied'))
        : Promise.resolve(),
    createDefaultFolder: () => Promise.resolve(),
    pickers: {
      platform: 'android',
      pickDirectoryWithPlugin: () => Promise.resolve(null),
      pickDirectory: () => Promise.resolve(options.picked ?? null),
      mkdirIn: (parent, name) => Promise.resolve(`${parent}%2F${name}`),
    },
    volumeFor,
    importWebChats: (volume) => {
      imported.push([...volumes].find(([, v]) => v === volume)![0]);
      return Promise.resolve(0);
    },
  };
  return { services, prefs, volumeFor, imported };
}

describe('mobile folder gate', () => {
  it('opens ready on a stored root, and on the folder screen when no root answers', async () => {
    expect(await openMobileGate(shell({ stored: 'content://t/Quorvel' }).services)).toEqual({
      gate: 'ready',
      root: 'content://t/Quorvel',
    });
    expect(await openMobileGate(shell({ reachable: false }).services)).toEqual({
      gate: 'needs_folder',
      root: null,
    });
  });

  it('the default folder takes in the browser chats and is remembered; a failure gives its text', async () => {
    const { services, prefs, imported } = shell();
    expect(await takeDefaultMobileFolder(services)).toEqual({
      ok: true,
      root: 'documents:Quorvel',
    });
    expect(imported).toEqual(['documents:Quorvel']);
    expect(prefs.get(MOBILE_CHAT_ROOT_PREFERENCE)).toBe('documents:Quorvel');
    expect(await takeDefaultMobileFolder(shell({ reachable: false }).services)).toEqual({
      ok: false,
      message: 'Permission denied',
    });
  });

  it('a picked folder gets the old chats when the user agrees, and is remembered', async () => {
    const { services, prefs, volumeFor, imported } = shell({ picked: 'content://t/docs' });
    await volumeFor('documents:Quorvel').writeUtf8('chats/a--123456/conversation.md', 'A');
    const confirmMigrate = vi.fn(() => Promise.resolve(true));
    const root = await chooseMobileFolder(services, {
      currentRoot: 'documents:Quorvel',
      labels,
      confirmMigrate,
    });
    expect(root).toBe('content://t/docs%2FQuorvel');
    expect(volumeFor(root!).files.get('chats/a--123456/conversation.md')).toBe('A');
    expect(imported).toEqual([root]);
    expect(prefs.get(MOBILE_CHAT_ROOT_PREFERENCE)).toBe(root);

    const again = await chooseMobileFolder(services, { currentRoot: null, labels, confirmMigrate });
    expect(again).toBe(root);
    expect(confirmMigrate).toHaveBeenCalledTimes(1);
    expect(
      await chooseMobileFolder(shell().services, { currentRoot: null, labels, confirmMigrate }),
    ).toBeNull();
  });
});
