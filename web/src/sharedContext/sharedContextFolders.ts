// What the chip and the dialog show of a chat's folders and their packs.
import type { SharedContextPack } from './sharedContextTypes';

export const packLabel = (pack: SharedContextPack) =>
  pack.categoryPath[pack.categoryPath.length - 1] ?? pack.title;

export function sharedContextChipLabel(packs: SharedContextPack[]): string {
  return packs.map(packLabel).join(' · ');
}

/** Whether any chat lies in a subfolder of the folder. */
export function folderHasSubfolders(
  folder: readonly string[],
  chatPaths: readonly (readonly string[] | null | undefined)[],
): boolean {
  return chatPaths.some(
    (path) => !!path && path.length > folder.length && folder.every((s, i) => path[i] === s),
  );
}
