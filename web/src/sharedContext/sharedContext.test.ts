import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it } from 'vitest';
import { MemoryMarkdownVolume, type MarkdownVolume } from '@/vault/markdownVolume';
import { desktopPackKey, legacyDesktopPackKey } from './packKey';
import { SharedContext } from './sharedContext';
import { BrowserSharedContextStorage, VolumeSharedContextStorage } from './sharedContextStorage';

const note = (title: string, body: string, pinned = false) => ({
  kind: 'note' as const,
  title,
  pinned,
  note: { body },
});

/** The desktop's vault: no renames, no removals. */
class DesktopLikeVolume extends MemoryMarkdownVolume {
  override renameDir(): Promise<void> {
    return Promise.reject(
      new Error('DesktopMarkdownVolume.renameDir is not supported for vault paths'),
    );
  }
  override removeFile(): Promise<void> {
    return Promise.reject(
      new Error('DesktopMarkdownVolume.removeFile is not supported for vault paths'),
    );
  }
}

const browsers: BrowserSharedContextStorage[] = [];
afterEach(() => {
  browsers.splice(0).forEach((b) => b.close());
});

function backends(): {
  name: string;
  make: () => { ctx: SharedContext; volume?: MarkdownVolume };
}[] {
  return [
    {
      name: 'desktop vault',
      make: () => {
        const volume = new DesktopLikeVolume();
        return {
          ctx: new SharedContext(new VolumeSharedContextStorage(volume), () => 1000),
          volume,
        };
      },
    },
    {
      name: 'browser database',
      make: () => {
        const storage = new BrowserSharedContextStorage(`sc-test-${Math.random()}`);
        browsers.push(storage);
        return { ctx: new SharedContext(storage, () => 1000) };
      },
    },
  ];
}

describe('pack keys', () => {
  it.each([
    [['Work Stuff', 'Q&A'], 'work-stuff__q-a'],
    [['  Plans  '], 'plans'],
    [['A'.repeat(60)], 'a'.repeat(48)],
    [[], ''],
  ])('%j gives %s', (path, key) => {
    expect(desktopPackKey(path)).toBe(key);
  });

  it('folders named without ASCII letters get distinct keys of their own', () => {
    const a = desktopPackKey(['项目']);
    const b = desktopPackKey(['计划']);
    expect(a).toMatch(/^x-[0-9a-f]{16}$/);
    expect(b).toMatch(/^x-[0-9a-f]{16}$/);
    expect(a).not.toBe(b);
    expect(desktopPackKey(['项目'])).toBe(a);
    expect(desktopPackKey(['Work', '项目'])).toBe(`work__${a}`);
    expect(legacyDesktopPackKey(['项目'])).toBe('x');
  });
});

describe.each(backends())('shared context on the $name', ({ make }) => {
  it('two Chinese-named folders keep their notes apart', async () => {
    const { ctx } = make();
    await ctx.addItem(['项目'], note('Secret', 'only for the first folder'));
    expect(await ctx.packsForChat(['计划'])).toEqual([]);
    expect((await ctx.packsForChat(['项目']))[0]!.items[0]!.title).toBe('Secret');
  });

  it('add, update, remove and their failures', async () => {
    const { ctx } = make();
    await expect(ctx.ensurePack([])).rejects.toThrow(
      'shared context requires a conversation folder',
    );
    const item = await ctx.addItem(['Work'], note('A', 'alpha'));
    const again = await ctx.addItem(['Work'], { ...note('A2', 'alpha two'), id: item.id });
    expect((await ctx.readPack(['Work']))!.items).toEqual([again]);
    const updated = await ctx.updateItem(['Work'], item.id, { pinned: true, kind: 'url', id: 'x' });
    expect(updated).toMatchObject({ id: item.id, kind: 'note', pinned: true });
    await expect(ctx.updateItem(['Work'], 'nope', {})).rejects.toThrow(
      'shared context item not found',
    );
    await expect(ctx.updateItem(['Home'], item.id, {})).rejects.toThrow(
      'shared context pack not found',
    );
    await ctx.removeItem(['Work'], item.id);
    expect((await ctx.readPack(['Work']))!.items).toEqual([]);
    await expect(ctx.removeItem(['Home'], 'x')).rejects.toThrow('shared context pack not found');
  });

  it('follows its folder when the folder is renamed or moved', async () => {
    const { ctx } = make();
    await ctx.addItem(['Alpha'], note('Top', 'top note'));
    await ctx.addItem(['Alpha', 'Sub'], note('Inner', 'inner note'));
    await ctx.addItem(['Other'], note('O', 'other note'));
    expect(await ctx.remapAfterRename(['Alpha'], 'Beta')).toBe(2);
    expect(await ctx.packsForChat(['Alpha', 'Sub'])).toEqual([]);
    const beta = await ctx.packsForChat(['Beta', 'Sub']);
    expect(beta.map((p) => [p.categoryPath, p.title, p.items[0]!.title])).toEqual([
      [['Beta'], 'Beta', 'Top'],
      [['Beta', 'Sub'], 'Sub', 'Inner'],
    ]);
    expect(await ctx.remapAfterMove(['Beta', 'Sub'], ['Other'])).toBe(1);
    expect((await ctx.packsForChat(['Other', 'Sub'])).map((p) => p.title)).toEqual([
      'Other',
      'Sub',
    ]);
    const context = await ctx.buildContextForSend(['Other', 'Sub'], 'inner');
    expect(context.contextMarkdown).toContain('inner note');
    await ctx.addItem(['Gamma'], note('G', 'g'));
    await expect(ctx.remapAfterRename(['Gamma'], 'Other')).rejects.toThrow(
      /^shared context already exists at /,
    );
  });
});

describe('context for a send', () => {
  const make = () =>
    new SharedContext(new VolumeSharedContextStorage(new MemoryMarkdownVolume()), () => 1);
  const header =
    '# Shared context (folder)\n\nLasting facts bound to this conversation’s folders. Prefer these over guesses when relevant.\nPinned sections are always included; other excerpts are selected for relevance.\nDo not cite excerpt headers with bracket tokens (no `[uuid]` / `[id]` markers).';

  it('pinned first (cut at 2,500 characters), then the best excerpts; parent folder first', async () => {
    const ctx = make();
    await ctx.addItem(['Work'], note('Style', 'x'.repeat(3000), true));
    await ctx.addItem(['Work', 'Q3'], note('Budget', 'The budget for travel is small.'));
    await ctx.addItem(['Work', 'Q3'], note('Other', 'Unrelated words here.'));
    const result = await ctx.buildContextForSend(['Work', 'Q3'], 'What is the travel budget?');
    expect(result.contextMarkdown).toBe(
      `${header}\n\n## Always included — Work\n\n### Style\n_Style_\n\n${'x'.repeat(2500)}\n…\n\n## Used when relevant\n\n### Excerpt — Budget\n\nThe budget for travel is small.\n`,
    );
    expect(result).toMatchObject({
      truncated: false,
      packCount: 2,
      itemCount: 3,
      chipLabel: 'Work · Q3',
      statusKey: 'status.sharedContextUsing',
      statusParams: { count: 3, folders: 2 },
    });
  });

  it.each([
    { text: 'nothing matches', expect: 'header' },
    { text: '😀', expect: 'first chunks' },
  ])('unpinned items and "$text": $expect', async ({ text, expect: what }) => {
    const ctx = make();
    await ctx.addItem(['W'], note('N', 'alpha beta'));
    const result = await ctx.buildContextForSend(['W'], text);
    if (what === 'header') expect(result.contextMarkdown).toBe(`${header}\n`);
    else expect(result.contextMarkdown).toContain('### Excerpt — N\n\nalpha beta');
  });

  it('the budget cuts pinned context and marks the result truncated', async () => {
    const ctx = make();
    for (let i = 0; i < 5; i += 1)
      await ctx.addItem(['W'], note(`P${i}`, `${i}`.repeat(2400), true));
    await ctx.addItem(['W'], note('Loose', 'loose text'));
    const result = await ctx.buildContextForSend(['W'], 'loose');
    expect(result.truncated).toBe(true);
    expect(result.statusKey).toBe('status.sharedContextTruncated');
    expect(result.contextMarkdown).toContain('\n\n_…pinned context truncated_\n');
    expect(result.contextMarkdown).not.toContain('loose text');
    expect(result.pinnedChars).toBe(10_000);
  });

  it('no packs with items: no context', async () => {
    const ctx = make();
    await ctx.ensurePack(['Empty']);
    expect((await ctx.buildContextForSend(['Empty'], 'x')).contextMarkdown).toBe('');
  });
});

describe('desktop storage', () => {
  it('writes manifest, item and chunk files indented, and takes over a legacy pack of its own folder', async () => {
    const volume = new DesktopLikeVolume();
    const storage = new VolumeSharedContextStorage(volume);
    const ctx = new SharedContext(storage, () => 5);
    const item = await ctx.addItem(['Work Stuff', 'Q&A'], note('N', 'body'));
    const dir = 'shared-context/work-stuff__q-a';
    expect(volume.files.get(`${dir}/manifest.json`)).toMatch(
      /^\{\n {2}"schemaVersion": 1,[\s\S]*\}\n$/,
    );
    expect(JSON.parse(volume.files.get(`${dir}/.chunks/${item.id}.json`)!)).toMatchObject({
      itemId: item.id,
      ingestVersion: 1,
      chunks: [{ chunkId: `${item.id}-c0`, text: 'body', charStart: 0, charEnd: 4 }],
    });

    const legacy = {
      schemaVersion: 1 as const,
      id: 'p',
      categoryPath: ['项目'],
      title: '项目',
      createdAt: 1,
      updatedAt: 1,
      items: [{ id: 'i1', ...note('Old', 'old note'), createdAt: 1, updatedAt: 1 }],
    };
    await volume.writeUtf8('shared-context/x/manifest.json', JSON.stringify(legacy));
    expect(await ctx.packsForChat(['计划'])).toEqual([]);
    expect((await ctx.packsForChat(['项目']))[0]!.items[0]!.title).toBe('Old');
    expect(volume.files.has(`shared-context/${desktopPackKey(['项目'])}/items/i1.json`)).toBe(true);
    await expect(storage.writePack({ ...legacy, categoryPath: [] })).rejects.toThrow(
      'invalid categoryPath for shared context pack',
    );
  });
});
