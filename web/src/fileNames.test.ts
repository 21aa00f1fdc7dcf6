// Two modules whose import paths differ only in letter case ("./Foo" and "./foo", whatever
// their extensions) are one name on a case-insensitive checkout, and some bundlers resolve an
// import to the wrong one of the pair even on Linux.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

const sourceRoot = path.dirname(fileURLToPath(import.meta.url));

function filesBelow(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? filesBelow(path.join(dir, entry.name))
      : [path.relative(sourceRoot, path.join(dir, entry.name))],
  );
}

it('no two page modules differ only in letter case', () => {
  const byFoldedName = new Map<string, string[]>();
  for (const file of filesBelow(sourceRoot)) {
    const folded = file.replace(/\.(tsx?|jsx?)$/, '').toLowerCase();
    byFoldedName.set(folded, [...(byFoldedName.get(folded) ?? []), file]);
  }
  expect([...byFoldedName.values()].filter((names) => names.length > 1)).toEqual([]);
});
