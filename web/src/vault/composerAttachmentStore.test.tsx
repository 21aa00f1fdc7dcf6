import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTurnContextSources } from '@/chat/turnContext';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { SharedContext } from '@/sharedContext/sharedContext';
import { VolumeSharedContextStorage } from '@/sharedContext/sharedContextStorage';
import { installFakeShell } from '@/testing/fakeShell';
import { PendingAttachmentChips } from './ComposerAttachments';
import { composerAttachments } from './composerAttachmentStore';
import { MemoryMarkdownVolume } from './markdownVolume';
import { VaultService } from './vaultService';

afterEach(() => {
  composerAttachments.clear();
  setTurnContextSources(null);
});

async function withVault() {
  const volume = new MemoryMarkdownVolume();
  await volume.writeUtf8('chats/c/conversation.md', '---\nchatId: c\n---\n');
  setTurnContextSources({
    vault: new VaultService(volume),
    sharedContext: new SharedContext(new VolumeSharedContextStorage(volume)),
  });
}

const env = () => ({
  ensureChat: vi.fn(() => Promise.resolve<string | null>('c')),
  alert: vi.fn(),
  status: vi.fn(),
});

describe('composer attachments', () => {
  it('attaches what the host dialog hands over and shows it until removed', async () => {
    await withVault();
    installFakeShell({
      desktop_pick_vault_files: () => [
        { fileName: 'notes.md', bytesBase64: btoa('# Notes'), declaredMime: 'text/markdown' },
      ],
    });
    const e = env();
    render(
      <LocaleProvider>
        <PendingAttachmentChips />
      </LocaleProvider>,
    );
    await act(() => composerAttachments.attachFromDialog(e));
    expect(screen.getByText('notes.md')).toBeInTheDocument();
    expect(e.status.mock.calls).toEqual([['status.ingestingAttachments'], [null]]);
    expect(composerAttachments.snapshot()[0]).toMatchObject({
      scope: 'chat',
      chatId: 'c',
      manifest: { modality: 'text' },
    });
    await userEvent.click(screen.getByRole('button', { name: 'Remove attachment' }));
    expect(screen.queryByText('notes.md')).toBeNull();
  });

  it('alerts when there is no vault, when the chat cannot be stored, and when reading fails', async () => {
    const e = env();
    setTurnContextSources({ vault: null, sharedContext: {} as SharedContext });
    await composerAttachments.attachPicks(
      [{ fileName: 'a.txt', bytes: new Uint8Array(1), declaredMime: null }],
      e,
    );
    expect(e.alert).toHaveBeenCalledWith(
      'alert.attachUnavailableTitle',
      'alert.attachUnavailableBody',
    );

    await withVault();
    const noChat = { ...env(), ensureChat: () => Promise.resolve(null) };
    await composerAttachments.attachPicks(
      [{ fileName: 'a.txt', bytes: new Uint8Array(1), declaredMime: null }],
      noChat,
    );
    expect(noChat.alert).not.toHaveBeenCalled();

    const missing = { ...env(), ensureChat: () => Promise.resolve('gone') };
    await composerAttachments.attachPicks(
      [{ fileName: 'a.txt', bytes: new Uint8Array(1), declaredMime: null }],
      missing,
    );
    expect(missing.alert).toHaveBeenCalledWith(
      'alert.attachFailedTitle',
      'chat folder not found',
      true,
    );
    expect(composerAttachments.snapshot()).toEqual([]);
  });

  it('a team reference is added once; a send waits for attach work', async () => {
    await withVault();
    const manifest = { fileId: 't1', fileName: 'ref.pdf' } as never;
    composerAttachments.attachTeamReference(manifest);
    composerAttachments.attachTeamReference(manifest);
    expect(composerAttachments.snapshot()).toHaveLength(1);
    const work = composerAttachments.attachPicks(
      [{ fileName: 'b.txt', bytes: new TextEncoder().encode('b'), declaredMime: null }],
      env(),
    );
    await composerAttachments.settled();
    expect(composerAttachments.snapshot().map((p) => p.fileName)).toEqual(['ref.pdf', 'b.txt']);
    await work;
  });
});
