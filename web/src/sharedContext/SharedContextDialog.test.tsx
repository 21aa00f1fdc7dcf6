import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { SharedContext } from './sharedContext';
import { folderHasSubfolders, SharedContextDialog } from './SharedContextDialog';
import { VolumeSharedContextStorage } from './sharedContextStorage';

function dialog(path: string[], hasSubfolders = false) {
  const store = new SharedContext(new VolumeSharedContextStorage(new MemoryMarkdownVolume()));
  renderWithProviders(
    <SharedContextDialog
      path={path}
      hasSubfolders={hasSubfolders}
      onClose={() => undefined}
      store={store}
    />,
  );
  return store;
}

describe('shared-context dialog', () => {
  it('adds a note, pins and removes it; a blank note is refused', async () => {
    const store = dialog(['Work', 'Q&A']);
    await screen.findByText('No shared context yet');
    const user = userEvent.setup();
    await user.click(screen.getByTestId('shared-context-add-note'));
    expect(screen.getByTestId('shared-context-error').textContent).toBe(
      'Write something in the note first.',
    );
    await user.type(screen.getByTestId('shared-context-note-body'), 'Use metric units.');
    await user.click(screen.getByTestId('shared-context-add-note'));
    const item = await screen.findByTestId('shared-context-item');
    expect(item.textContent).toContain('Untitled note');
    expect(item.textContent).toContain('When relevant');
    await user.click(screen.getByRole('button', { name: 'Pin' }));
    await waitFor(() =>
      expect(screen.getByTestId('shared-context-item').textContent).toContain('Always included'),
    );
    expect((await store.readPack(['Work', 'Q&A']))!.items[0]!.pinned).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(screen.queryByTestId('shared-context-item')).toBeNull());
  });

  it("lists the parent folder's pack read-only above the folder's own", async () => {
    const store = new SharedContext(new VolumeSharedContextStorage(new MemoryMarkdownVolume()));
    await store.addItem(['Work'], {
      kind: 'note',
      title: 'House rules',
      pinned: true,
      note: { body: 'Be brief.' },
    });
    renderWithProviders(
      <SharedContextDialog
        path={['Work', 'Q&A']}
        hasSubfolders={false}
        onClose={() => undefined}
        store={store}
      />,
    );
    expect(await screen.findByText('From Work (inherited)')).toBeTruthy();
    expect(screen.getByText('House rules')).toBeTruthy();
    expect(screen.queryByTestId('shared-context-item')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
  });

  it('asks once before the first item of a top-level folder with subfolders', async () => {
    const store = dialog(['Work'], true);
    await screen.findByText('No shared context yet');
    // The question's layer takes presses through its own style (the open sheet blocks the rest).
    const user = userEvent.setup({ pointerEventsCheck: 0 });
    await user.type(screen.getByTestId('shared-context-note-body'), 'One');
    await user.click(screen.getByTestId('shared-context-add-note'));
    await user.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(await store.readPack(['Work'])).toBeNull();
    await user.click(screen.getByTestId('shared-context-add-note'));
    await user.click(await screen.findByRole('button', { name: 'Add to all' }));
    await screen.findByTestId('shared-context-item');
    await user.clear(screen.getByTestId('shared-context-note-body'));
    await user.type(screen.getByTestId('shared-context-note-body'), 'Two');
    await user.click(screen.getByTestId('shared-context-add-note'));
    await waitFor(() => expect(screen.getAllByTestId('shared-context-item')).toHaveLength(2));
  });

  it.each([
    { folder: ['Work'], paths: [['Work'], ['Work', 'Q&A']], expected: true },
    { folder: ['Work'], paths: [['Work'], ['Workshop', 'A']], expected: false },
    { folder: ['Work', 'Q&A'], paths: [['Work', 'Q&A'], null], expected: false },
  ])('subfolders of $folder among $paths: $expected', ({ folder, paths, expected }) => {
    expect(folderHasSubfolders(folder, paths)).toBe(expected);
  });
});
