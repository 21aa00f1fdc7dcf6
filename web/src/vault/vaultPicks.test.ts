import { describe, expect, it } from 'vitest';
import { installFakeShell } from '@/testing/fakeShell';
import { AttachmentQueue, attachFailureText } from './attachmentQueue';
import { MemoryMarkdownVolume } from './markdownVolume';
import {
  pastedImageNames,
  pickVaultFilesOnDesktop,
  vaultPicksFromDroppedPaths,
} from './vaultPicks';
import { VaultService, type SavedAttachment } from './vaultService';

describe('picks', () => {
  it('names pasted pictures that have no name of their own', () => {
    const now = new Date('2025-03-04T09:15:02.120Z');
    expect(
      pastedImageNames(
        [
          { name: 'image.png', type: 'image/png' },
          { name: 'diagram.webp', type: 'image/webp' },
          { name: 'blob', type: 'image/jpeg' },
          { name: '', type: 'image/gif' },
        ],
        now,
      ),
    ).toEqual([
      'Screenshot 2025-03-04T09-15-02.png',
      'diagram.webp',
      'Screenshot 2025-03-04T09-15-02-2.jpg',
      'Screenshot 2025-03-04T09-15-02-3.gif',
    ]);
  });

  it('reads the host records and hands only accepted dropped paths to the host', async () => {
    const shell = installFakeShell({
      desktop_pick_vault_files: () => [
        { fileName: 'a.txt', bytesBase64: 'aGk=', declaredMime: 'text/plain' },
      ],
      desktop_vault_picks_from_paths: () => [{ fileName: 'b.PDF', bytesBase64: '' }],
    });
    const [picked] = await pickVaultFilesOnDesktop();
    expect(picked).toMatchObject({ fileName: 'a.txt', declaredMime: 'text/plain' });
    expect(new TextDecoder().decode(picked!.bytes)).toBe('hi');
    expect(await vaultPicksFromDroppedPaths(['/x/tool.exe'])).toEqual([]);
    await vaultPicksFromDroppedPaths(['/x/tool.exe', '/x/b.PDF']);
    expect(shell.calls.at(-1)).toEqual({
      cmd: 'desktop_vault_picks_from_paths',
      args: { paths: ['/x/b.PDF'] },
    });
  });
});

describe('attach work', () => {
  it('runs one attach after the other, and a send can wait for all of it', async () => {
    const volume = new MemoryMarkdownVolume();
    await volume.writeUtf8('chats/c/conversation.md', '---\nchat_id: c\n---\n');
    const vault = new VaultService(volume);
    const queue = new AttachmentQueue();
    const saved: SavedAttachment[] = [];
    const text = (name: string) => ({
      fileName: name,
      bytes: new TextEncoder().encode(name),
      declaredMime: null,
    });
    const first = queue.attach(vault, 'c', [text('1.txt'), text('2.txt')], (s) => saved.push(s));
    const failing = queue.attach(vault, 'missing', [text('3.txt')], (s) => saved.push(s));
    const third = queue.attach(vault, 'c', [text('4.md')], (s) => saved.push(s));
    await queue.settled();
    expect(saved.map((s) => s.fileName)).toEqual(['1.txt', '2.txt', '4.md']);
    await first;
    await third;
    await expect(failing).rejects.toThrow('chat folder not found');
    expect(attachFailureText(new Error('e'.repeat(500)))).toHaveLength(480);
  });
});
