// The two file volumes of the mobile shell: the app's documents area through the shell's file
// service, and a user-picked document tree through the `QuorvelMarkdownFs` plugin. The shell's
// services are passed in as the small interfaces below; off the mobile shell the plugin stand-in
// fails every call with the plugin's own text.
import type { MarkdownVolume } from '@/vault/markdownVolume';
import {
  normalizeVolumePath,
  volumeChoiceForChatRoot,
  type MobilePlatform,
} from './mobileChatRoot';

/** The mobile shell's file service (paths below the documents area, or absolute ones). */
export interface AppFileService {
  readdir(path: string, inDocumentsArea: boolean): Promise<string[]>;
  /** The file's text; anything else than a string counts as unreadable. */
  readFile(path: string, inDocumentsArea: boolean): Promise<unknown>;
  /** Writes UTF-8 text, creating missing parent folders. */
  writeFile(path: string, data: string, inDocumentsArea: boolean): Promise<void>;
  mkdir(path: string, inDocumentsArea: boolean): Promise<void>;
  rename(from: string, to: string, inDocumentsArea: boolean): Promise<void>;
  rmdir(path: string, inDocumentsArea: boolean): Promise<void>;
  deleteFile(path: string, inDocumentsArea: boolean): Promise<void>;
  stat(path: string, inDocumentsArea: boolean): Promise<{ type: 'file' | 'directory' }>;
}

export interface TreeEntry {
  name: string;
  uri: string;
  isDirectory: boolean;
}

/** The document-tree plugin's calls. */
export interface MarkdownFsPlugin {
  listDir(args: { uri: string }): Promise<{ entries: TreeEntry[] }>;
  readUtf8(args: { uri: string }): Promise<{ data: string }>;
  writeUtf8(args: { uri: string; data: string }): Promise<void>;
  mkdir(args: { parentUri: string; name: string }): Promise<{ uri: string }>;
  createFile(args: { parentUri: string; name: string; data: string }): Promise<{ uri: string }>;
  deleteRecursive(args: { uri: string }): Promise<void>;
  pickDirectory(args: Record<string, string>): Promise<{ path: string }>;
}

const UNAVAILABLE = 'QuorvelMarkdownFs unavailable on web';

/** The plugin as it answers outside the mobile shell. */
export const unavailableMarkdownFs: MarkdownFsPlugin = {
  listDir: () => Promise.reject(new Error(UNAVAILABLE)),
  readUtf8: () => Promise.reject(new Error(UNAVAILABLE)),
  writeUtf8: () => Promise.reject(new Error(UNAVAILABLE)),
  mkdir: () => Promise.reject(new Error(UNAVAILABLE)),
  createFile: () => Promise.reject(new Error(UNAVAILABLE)),
  deleteRecursive: () => Promise.reject(new Error(UNAVAILABLE)),
  pickDirectory: () =>
    Promise.reject(new Error('QuorvelMarkdownFs.pickDirectory unavailable on web')),
};

function splitParent(rel: string): { parent: string; name: string } {
  const at = rel.lastIndexOf('/');
  return at < 0 ? { parent: '', name: rel } : { parent: rel.slice(0, at), name: rel.slice(at + 1) };
}

function alreadyExists(error: unknown): boolean {
  const code = (error as { code?: unknown } | null)?.code;
  const message = error instanceof Error ? error.message : String(error);
  return code === 'OS-PLUG-FILE-0010' || /already exists|cannot be overwritten/i.test(message);
}

export class AppDocumentsVolume implements MarkdownVolume {
  constructor(
    private readonly fs: AppFileService,
    private readonly rootPath: string,
    private readonly inDocumentsArea: boolean,
  ) {}

  private path(rel: string): string {
    const inner = normalizeVolumePath(rel);
    const root = this.rootPath.replace(/\/+$/, '');
    if (inner === '') return root;
    return root === '' ? inner : `${root}/${inner}`;
  }

  async listNames(relDir: string): Promise<string[]> {
    return [...(await this.fs.readdir(this.path(relDir), this.inDocumentsArea))].sort();
  }
  async readUtf8(relPath: string): Promise<string | null> {
    try {
      const data = await this.fs.readFile(this.path(relPath), this.inDocumentsArea);
      return typeof data === 'string' ? data : null;
    } catch {
      return null;
    }
  }
  async writeUtf8(relPath: string, content: string): Promise<void> {
    await this.fs.writeFile(this.path(relPath), content, this.inDocumentsArea);
  }
  async mkdir(relDir: string): Promise<void> {
    const path = this.path(relDir);
    try {
      await this.fs.mkdir(path, this.inDocumentsArea);
    } catch (error) {
      if (!alreadyExists(error) || !(await this.isDirectory(relDir))) throw error;
    }
  }
  async renameDir(from: string, to: string): Promise<void> {
    await this.fs.rename(this.path(from), this.path(to), this.inDocumentsArea);
  }
  async removeRecursive(relPath: string): Promise<void> {
    await this.fs.rmdir(this.path(relPath), this.inDocumentsArea);
  }
  async removeFile(relPath: string): Promise<void> {
    await this.fs.deleteFile(this.path(relPath), this.inDocumentsArea);
  }
  async removeDirIfEmpty(relDir: string): Promise<boolean> {
    try {
      if ((await this.listNames(relDir)).length > 0) return false;
      await this.fs.rmdir(this.path(relDir), this.inDocumentsArea);
      return true;
    } catch {
      return false;
    }
  }
  async exists(relPath: string): Promise<boolean> {
    try {
      await this.fs.stat(this.path(relPath), this.inDocumentsArea);
      return true;
    } catch {
      return false;
    }
  }
  async isDirectory(relPath: string): Promise<boolean> {
    try {
      return (await this.fs.stat(this.path(relPath), this.inDocumentsArea)).type === 'directory';
    } catch {
      return false;
    }
  }
}

/** A document tree reached only by listing: each path is resolved segment by segment. */
export class DocumentTreeVolume implements MarkdownVolume {
  constructor(
    private readonly plugin: MarkdownFsPlugin,
    private readonly treeUri: string,
  ) {}

  private async resolve(relPath: string): Promise<TreeEntry> {
    const rel = normalizeVolumePath(relPath);
    let at: TreeEntry = { name: '', uri: this.treeUri, isDirectory: true };
    if (rel === '') return at;
    for (const segment of rel.split('/')) {
      const { entries } = await this.plugin.listDir({ uri: at.uri });
      const next = entries.find((entry) => entry.name === segment);
      if (!next) throw new Error(`path not found: ${rel} (missing ${segment})`);
      at = next;
    }
    return at;
  }

  async listNames(relDir: string): Promise<string[]> {
    const { entries } = await this.plugin.listDir({ uri: (await this.resolve(relDir)).uri });
    return entries
      .map((entry) => entry.name)
      .filter((name) => name !== '')
      .sort();
  }
  async readUtf8(relPath: string): Promise<string | null> {
    try {
      return (await this.plugin.readUtf8({ uri: (await this.resolve(relPath)).uri })).data;
    } catch {
      return null;
    }
  }
  async writeUtf8(relPath: string, content: string): Promise<void> {
    try {
      await this.plugin.writeUtf8({ uri: (await this.resolve(relPath)).uri, data: content });
    } catch {
      const { parent, name } = splitParent(normalizeVolumePath(relPath));
      const parentUri = (await this.resolve(parent)).uri;
      await this.plugin.createFile({ parentUri, name, data: content });
    }
  }
  async mkdir(relDir: string): Promise<void> {
    const rel = normalizeVolumePath(relDir);
    let uri = this.treeUri;
    const done: string[] = [];
    for (const segment of rel === '' ? [] : rel.split('/')) {
      done.push(segment);
      const { entries } = await this.plugin.listDir({ uri });
      const found = entries.find((entry) => entry.name === segment);
      if (found && !found.isDirectory) {
        throw new Error(`path segment is not a directory: ${done.join('/')}`);
      }
      uri = found ? found.uri : (await this.plugin.mkdir({ parentUri: uri, name: segment })).uri;
    }
  }

  /**
   * Trees have no rename: the folder is made anew at the target with every file of the old one
   * (the transcript first, then scheduled state and the rest), and only then is the old one
   * deleted, so an unreadable file stops the move before anything is lost.
   */
  async renameDir(from: string, to: string): Promise<void> {
    const source = normalizeVolumePath(from);
    if ((await this.readUtf8(`${source}/conversation.md`)) === null) {
      throw new Error('renameDir: missing conversation.md');
    }
    const files: Array<{ rel: string; text: string }> = [];
    const dirs: string[] = [];
    const collect = async (rel: string): Promise<void> => {
      const { entries } = await this.plugin.listDir({
        uri: (await this.resolve(`${source}/${rel}`)).uri,
      });
      for (const entry of entries) {
        const child = rel === '' ? entry.name : `${rel}/${entry.name}`;
        if (entry.isDirectory) {
          dirs.push(child);
          await collect(child);
          continue;
        }
        const text = await this.plugin.readUtf8({ uri: entry.uri });
        files.push({ rel: child, text: text.data });
      }
    };
    await collect('');
    const target = normalizeVolumePath(to);
    const { parent, name } = splitParent(target);
    await this.plugin.mkdir({ parentUri: (await this.resolve(parent)).uri, name });
    for (const dir of dirs) await this.mkdir(`${target}/${dir}`);
    files.sort((a, b) => Number(b.rel === 'conversation.md') - Number(a.rel === 'conversation.md'));
    for (const file of files) {
      const { parent: fileParent, name: fileName } = splitParent(`${target}/${file.rel}`);
      const parentUri = (await this.resolve(fileParent)).uri;
      await this.plugin.createFile({ parentUri, name: fileName, data: file.text });
    }
    await this.plugin.deleteRecursive({ uri: (await this.resolve(source)).uri });
  }
  async removeRecursive(relPath: string): Promise<void> {
    await this.plugin.deleteRecursive({ uri: (await this.resolve(relPath)).uri });
  }
  async removeFile(relPath: string): Promise<void> {
    await this.plugin.deleteRecursive({ uri: (await this.resolve(relPath)).uri });
  }
  async removeDirIfEmpty(relDir: string): Promise<boolean> {
    try {
      const { uri } = await this.resolve(relDir);
      if ((await this.plugin.listDir({ uri })).entries.length > 0) return false;
      await this.plugin.deleteRecursive({ uri });
      return true;
    } catch {
      return false;
    }
  }
  async exists(relPath: string): Promise<boolean> {
    try {
      await this.resolve(relPath);
      return true;
    } catch {
      return false;
    }
  }
  async isDirectory(relPath: string): Promise<boolean> {
    try {
      const rel = normalizeVolumePath(relPath);
      if (rel === '') return true;
      const { parent, name } = splitParent(rel);
      const { entries } = await this.plugin.listDir({ uri: (await this.resolve(parent)).uri });
      return entries.some((entry) => entry.name === name && entry.isDirectory);
    } catch {
      return false;
    }
  }
}

/** The volume that reaches a chat root on this platform. */
export function volumeForChatRoot(
  root: string,
  platform: MobilePlatform,
  services: { fs: AppFileService; plugin: MarkdownFsPlugin },
): MarkdownVolume {
  const choice = volumeChoiceForChatRoot(root, platform);
  if (choice.kind === 'document-tree') return new DocumentTreeVolume(services.plugin, choice.uri);
  return new AppDocumentsVolume(services.fs, choice.path, choice.inDocumentsArea);
}
