// A volume of text files below the chat data root, addressed by relative paths. On the
// desktop it is the host's vault: it reads and writes text only and cannot rename or
// remove anything.
import { invoke } from '@/shell/hostBridge';

export interface MarkdownVolume {
  listNames(relDir: string): Promise<string[]>;
  readUtf8(relPath: string): Promise<string | null>;
  writeUtf8(relPath: string, content: string): Promise<void>;
  mkdir(relDir: string): Promise<void>;
  exists(relPath: string): Promise<boolean>;
  isDirectory(relPath: string): Promise<boolean>;
  removeDirIfEmpty(relDir: string): Promise<boolean>;
  renameDir(from: string, to: string): Promise<void>;
  removeRecursive(relPath: string): Promise<void>;
  removeFile(relPath: string): Promise<void>;
}

function unsupported(operation: string): Promise<never> {
  return Promise.reject(
    new Error(`DesktopMarkdownVolume.${operation} is not supported for vault paths`),
  );
}

export class DesktopMarkdownVolume implements MarkdownVolume {
  listNames(relDir: string): Promise<string[]> {
    return invoke<string[]>('desktop_vault_list_names', { relDir });
  }
  readUtf8(relPath: string): Promise<string | null> {
    return invoke<string | null>('desktop_vault_read_utf8', { relPath });
  }
  async writeUtf8(relPath: string, content: string): Promise<void> {
    await invoke('desktop_vault_write_utf8', { relPath, content });
  }
  async mkdir(relDir: string): Promise<void> {
    await invoke('desktop_vault_mkdir', { relDir });
  }
  exists(relPath: string): Promise<boolean> {
    return invoke<boolean>('desktop_vault_exists', { relPath });
  }
  isDirectory(relPath: string): Promise<boolean> {
    return invoke<boolean>('desktop_vault_is_directory', { relPath });
  }
  removeDirIfEmpty(): Promise<boolean> {
    return Promise.resolve(false);
  }
  renameDir(): Promise<void> {
    return unsupported('renameDir');
  }
  removeRecursive(): Promise<void> {
    return unsupported('removeRecursive');
  }
  removeFile(): Promise<void> {
    return unsupported('removeFile');
  }
}

/** A volume kept in memory (tests, and pages with no data folder yet). */
export class MemoryMarkdownVolume implements MarkdownVolume {
  readonly files = new Map<string, string>();
  readonly dirs = new Set<string>(['']);

  private norm(path: string): string {
    return path.replace(/\\/g, '/').replace(/^\/+|\/+$/g, '');
  }
  private addParents(path: string): void {
    const parts = path.split('/');
    for (let i = 1; i < parts.length; i += 1) this.dirs.add(parts.slice(0, i).join('/'));
  }
  listNames(relDir: string): Promise<string[]> {
    const dir = this.norm(relDir);
    const prefix = dir === '' ? '' : `${dir}/`;
    const names = new Set<string>();
    for (const path of [...this.files.keys(), ...this.dirs]) {
      if (path === dir || !path.startsWith(prefix)) continue;
      names.add(path.slice(prefix.length).split('/')[0]!);
    }
    return Promise.resolve([...names].sort());
  }
  readUtf8(relPath: string): Promise<string | null> {
    return Promise.resolve(this.files.get(this.norm(relPath)) ?? null);
  }
  writeUtf8(relPath: string, content: string): Promise<void> {
    const path = this.norm(relPath);
    this.addParents(path);
    this.files.set(path, content);
    return Promise.resolve();
  }
  mkdir(relDir: string): Promise<void> {
    const dir = this.norm(relDir);
    this.addParents(dir);
    this.dirs.add(dir);
    return Promise.resolve();
  }
  exists(relPath: string): Promise<boolean> {
    const path = this.norm(relPath);
    return Promise.resolve(this.files.has(path) || this.dirs.has(path));
  }
  isDirectory(relPath: string): Promise<boolean> {
    return Promise.resolve(this.dirs.has(this.norm(relPath)));
  }
  removeDirIfEmpty(relDir: string): Promise<boolean> {
    const dir = this.norm(relDir);
    const busy = [...this.files.keys(), ...this.dirs].some((p) => p.startsWith(`${dir}/`));
    if (busy || !this.dirs.has(dir)) return Promise.resolve(false);
    this.dirs.delete(dir);
    return Promise.resolve(true);
  }
  renameDir(from: string, to: string): Promise<void> {
    const a = this.norm(from);
    const b = this.norm(to);
    const move = (path: string) => (path === a ? b : `${b}${path.slice(a.length)}`);
    for (const [path, text] of [...this.files]) {
      if (path.startsWith(`${a}/`)) {
        this.files.delete(path);
        this.files.set(move(path), text);
      }
    }
    for (const dir of [...this.dirs]) {
      if (dir === a || dir.startsWith(`${a}/`)) {
        this.dirs.delete(dir);
        this.dirs.add(move(dir));
      }
    }
    this.addParents(b);
    return Promise.resolve();
  }
  removeRecursive(relPath: string): Promise<void> {
    const a = this.norm(relPath);
    for (const path of [...this.files.keys()])
      if (path === a || path.startsWith(`${a}/`)) this.files.delete(path);
    for (const dir of [...this.dirs])
      if (dir === a || dir.startsWith(`${a}/`)) this.dirs.delete(dir);
    return Promise.resolve();
  }
  removeFile(relPath: string): Promise<void> {
    this.files.delete(this.norm(relPath));
    return Promise.resolve();
  }
}
