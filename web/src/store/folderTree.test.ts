import { describe, expect, it } from 'vitest';
import type { ChatSummary } from './chatStore';
import {
  allChatsOfFolder,
  buildFolderTree,
  dropFilledFolders,
  findFolder,
  forgetFolder,
} from './folderTree';
import { searchChats } from './chatSearch';
import {
  FOLDER_MOVE_ERRORS,
  FOLDER_RENAME_ERRORS,
  listFolders,
  planFolderMove,
  planFolderRename,
  remapFolderPrefix,
  validateFolderMove,
  validateFolderRename,
} from './folderMoves';

function chat(
  id: string,
  updatedAt: number,
  path?: string[],
  extra: Partial<ChatSummary> = {},
): ChatSummary {
  return {
    id,
    title: id,
    updatedAt,
    preview: '',
    expiresAt: null,
    ...(path ? { categoryPath: path } : {}),
    ...extra,
  };
}

describe('buildFolderTree', () => {
  const tree = buildFolderTree(
    [
      chat('a', 1, ['Work', 'Tax']),
      chat('b', 3, ['work']),
      chat('c', 2, ['Work']),
      chat('d', 5),
      chat('e', 4, ['Éclair']),
      chat('f', 6, ['Work']),
    ],
    [['Zeta', 'Empty'], ['Work', 'Tax'], ['']],
  );

  it('orders folders by base-sensitivity comparison with the bucket last', () => {
    expect(tree.children.map((c) => c.segment)).toEqual([
      'Éclair',
      'Work',
      'work',
      'Zeta',
      '__uncategorized__',
    ]);
  });

  it('orders chats newest first and lists subfolder chats before a folder’s own', () => {
    const work = findFolder(tree, ['Work'])!;
    expect(work.chats.map((c) => c.id)).toEqual(['f', 'c']);
    expect(allChatsOfFolder(work).map((c) => c.id)).toEqual(['a', 'f', 'c']);
  });

  it('keeps remembered empty folders that hold no chat', () => {
    expect(findFolder(tree, ['Zeta', 'Empty'])?.path).toEqual(['Zeta', 'Empty']);
    expect(findFolder(tree, ['Work', 'Tax'])!.chats).toHaveLength(1);
  });

  it('lists folders depth first without the bucket', () => {
    expect(listFolders(tree).map((f) => f.path.join('/'))).toEqual([
      'Éclair',
      'Work',
      'Work/Tax',
      'work',
      'Zeta',
      'Zeta/Empty',
    ]);
  });
});

describe('searchChats', () => {
  const summaries = [
    chat('old-title', 1, undefined, { title: 'Tax return' }),
    chat('path', 9, ['Finance', 'Tax'], { title: 'April' }),
    chat('preview', 8, undefined, { title: 'Misc', preview: 'about tax' }),
    chat('new-title', 5, undefined, { title: 'TAX notes' }),
    chat('none', 7, undefined, { title: 'Other' }),
  ];
  it('ranks title, then path, then preview, newest first within a tier', () => {
    expect(searchChats(summaries, '  Tax ').map((h) => [h.summary.id, h.tier])).toEqual([
      ['new-title', 0],
      ['old-title', 0],
      ['path', 1],
      ['preview', 2],
    ]);
  });
  it('matches the joined path text', () => {
    expect(searchChats(summaries, 'finance / tax').map((h) => h.summary.id)).toEqual(['path']);
  });
  it('a blank query finds nothing', () => {
    expect(searchChats(summaries, '   ')).toEqual([]);
  });
});

describe('validateFolderMove', () => {
  it.each<[string, string[], string[], string | null]>([
    ['bucket', [], ['A'], FOLDER_MOVE_ERRORS.bucket],
    ['into itself', ['A'], ['A'], FOLDER_MOVE_ERRORS.intoItself],
    ['into its own subfolder', ['A'], ['A', 'B'], FOLDER_MOVE_ERRORS.intoItself],
    ['top level to top level', ['A'], [], null],
    ['top level under another', ['A'], ['C'], FOLDER_MOVE_ERRORS.topLevel],
    ['subfolder under another top level', ['A', 'B'], ['C'], null],
    ['subfolder to the top level', ['A', 'B'], [], FOLDER_MOVE_ERRORS.subfolder],
    ['subfolder under a subfolder', ['A', 'B'], ['C', 'D'], FOLDER_MOVE_ERRORS.subfolder],
    ['subfolder into itself', ['A', 'B'], ['A', 'B'], FOLDER_MOVE_ERRORS.intoItself],
    ['sibling under own parent', ['A', 'B'], ['A'], null],
  ])('%s', (_name, source, target, expected) => {
    expect(validateFolderMove(source, target)).toBe(expected);
  });
});

describe('folder moves and renames', () => {
  const summaries = [chat('1', 1, ['A']), chat('2', 2, ['A', 'B']), chat('3', 3, ['C'])];
  const tree = buildFolderTree(summaries);

  it('moving a top-level folder to the top level changes no chat', () => {
    expect(planFolderMove(findFolder(tree, ['A'])!, [])).toEqual([]);
  });

  it('moving A/B under C gives its chats C/B', () => {
    expect(planFolderMove(findFolder(tree, ['A', 'B'])!, ['C']).map((c) => c.path)).toEqual([
      ['C', 'B'],
    ]);
  });

  it.each<[string, string[], string, string | null]>([
    ['bucket', [], 'X', FOLDER_RENAME_ERRORS.bucket],
    ['name of slashes only', ['A'], ' // ', FOLDER_RENAME_ERRORS.invalidName],
    ['missing folder', ['Q'], 'X', FOLDER_RENAME_ERRORS.sourceMissing],
    ['same name', ['A'], 'A', null],
    ['sibling taken', ['A'], 'C', FOLDER_RENAME_ERRORS.taken],
    ['free name', ['A'], 'a/b', null],
  ])('rename check: %s', (_name, path, name, expected) => {
    expect(validateFolderRename(tree, path, name)).toBe(expected);
  });

  it('renaming A to a/b rewrites every chat, subfolders included', () => {
    expect(
      planFolderRename(findFolder(tree, ['A'])!, 'a/b').map((c) => [c.chat.id, c.path]),
    ).toEqual([
      ['2', ['a b', 'B']],
      ['1', ['a b']],
    ]);
  });

  it('renaming to the current name still writes every chat', () => {
    expect(planFolderRename(findFolder(tree, ['A'])!, 'A')).toHaveLength(2);
  });

  it('remembered empty folders follow, are forgotten and drop once filled', () => {
    const folders = [['A', 'X'], ['A'], ['C', 'Y']];
    expect(remapFolderPrefix(folders, ['A'], ['Z'])).toEqual([['Z', 'X'], ['Z'], ['C', 'Y']]);
    expect(remapFolderPrefix(folders, ['A'], ['P', 'Q', 'R'])).toEqual(folders);
    expect(forgetFolder(folders, ['A'])).toEqual([['C', 'Y']]);
    expect(dropFilledFolders(folders, summaries)).toEqual([
      ['A', 'X'],
      ['C', 'Y'],
    ]);
  });
});
