import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createTailwindMerge, twMerge, validators } from 'tailwind-merge';
import { describe, expect, it } from 'vitest';
import {
  classTableSource,
  cutClassTable,
  stylesheetClasses,
  type ClassTable,
} from './mergeClassTablePlugin';
import { mergeClassTable } from './mergeClassTable';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** The cut table as the built page reads it: its source evaluated over the validators. */
function builtTable(table: ClassTable): ClassTable {
  const names = Object.keys(validators);
  const read = new Function(...names, `return (${classTableSource(table)});`);
  return read(...names.map((name) => validators[name as keyof typeof validators]));
}

describe('the class table of a built page', () => {
  it('merges every pair of stylesheet classes as the whole table does', async () => {
    const classes = [...(await stylesheetClasses(webDir))];
    expect(classes).toEqual(expect.arrayContaining(['px-4', 'hover:bg-muted', 'katex']));
    const cut = builtTable(cutClassTable(mergeClassTable(), classes));
    const merge = createTailwindMerge(() => cut);
    const grouped = classes.filter((name) => twMerge(`${name} ${name}`) === name);
    const differing = grouped.flatMap((a) =>
      grouped.filter((b) => merge(`${a} ${b}`) !== twMerge(`${a} ${b}`)).map((b) => `${a} ${b}`),
    );
    expect(differing).toEqual([]);
    // It is a cut: a group no stylesheet class falls in is gone (the names are built here, as
    // written out the stylesheet would have them).
    const unused = ['square', 'video'].map((ratio) => ['aspect', ratio].join('-')).join(' ');
    expect(merge(unused)).toBe(unused);
  }, 120_000);
});
