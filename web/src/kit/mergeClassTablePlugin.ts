// Build step that gives the built page a class-merge table cut down to the entries that classes
// in the page's stylesheets match. tailwind-merge's whole table is most of its size, and a class
// that no stylesheet of the page has draws nothing, so merging it needs no entry. Groups and
// entries keep their order and every entry such a class matches stays, so each of those classes
// falls in the same group as with the whole table. The dev server and the tests keep the whole
// table; a test checks that the two merge every pair of stylesheet classes alike.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import postcss, { type Root } from 'postcss';
import tailwindcss from 'tailwindcss';
import {
  createTailwindMerge,
  getDefaultConfig,
  validators,
  type ClassValidator,
  type Config,
} from 'tailwind-merge';
import type { Plugin } from 'vite';

export type ClassTable = Config<string, string>;
type Definition = ClassTable['classGroups'][string][number];
type ThemeGetter = Extract<Definition, { isThemeGetter: true }>;
type Leaf = string | ClassValidator;
interface Entry {
  keys: string[];
  leaf: Leaf;
}

const CLASS_IN_SELECTOR = /\.((?:\\[0-9a-fA-F]{1,6}\s?|\\.|[\w-])+)/g;
const CSS_ESCAPE = /\\(?:([0-9a-fA-F]{1,6})\s?|(.))/g;
const unescapeOne = (_: string, hex: string | undefined, char: string | undefined) =>
  hex ? String.fromCodePoint(parseInt(hex, 16)) : char!;

function addClassesOf(root: Root, classes: Set<string>) {
  root.walkRules((rule) => {
    for (const [, escaped] of rule.selector.matchAll(CLASS_IN_SELECTOR))
      classes.add(escaped!.replace(CSS_ESCAPE, unescapeOne));
  });
}

/** The stylesheets the page's modules import besides its own (the markdown view's). */
function importedStylesheets(webDir: string): string[] {
  const found = new Set<string>();
  const requireHere = createRequire(path.join(webDir, 'package.json'));
  const visit = (folder: string) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) visit(file);
      else if (/\.tsx?$/.test(entry.name))
        for (const [, name] of fs.readFileSync(file, 'utf8').matchAll(/^import '([^']+\.css)';/gm))
          found.add(
            name!.startsWith('.') ? path.resolve(folder, name!) : requireHere.resolve(name!),
          );
    }
  };
  visit(path.join(webDir, 'src'));
  found.delete(path.join(webDir, 'src/index.css'));
  return [...found];
}

/** Every class name the page's stylesheets have a rule for. */
export async function stylesheetClasses(webDir: string): Promise<Set<string>> {
  const from = path.join(webDir, 'src/index.css');
  const previous = process.cwd();
  process.chdir(webDir); // the content globs are relative to the page folder
  try {
    const { root } = await postcss([
      tailwindcss({ config: path.join(webDir, 'tailwind.config.ts') }),
    ]).process(fs.readFileSync(from, 'utf8'), { from });
    const classes = new Set<string>();
    addClassesOf(root, classes);
    for (const file of importedStylesheets(webDir))
      addClassesOf(postcss.parse(fs.readFileSync(file, 'utf8')), classes);
    return classes;
  } finally {
    process.chdir(previous);
  }
}

const isThemeGetter = (item: Definition): item is ThemeGetter =>
  typeof item === 'function' && 'isThemeGetter' in item;

/** A group's table as single entries, each with the keys that lead to it (theme values in place). */
function entriesOf(
  definitions: readonly Definition[],
  theme: ClassTable['theme'],
  keys: string[] = [],
) {
  const entries: Entry[] = [];
  for (const item of definitions) {
    if (isThemeGetter(item)) entries.push(...entriesOf(item(theme), theme, keys));
    else if (typeof item === 'string' || typeof item === 'function')
      entries.push({ keys, leaf: item });
    else
      for (const [key, inner] of Object.entries(item))
        entries.push(...entriesOf(inner, theme, [...keys, key]));
  }
  return entries;
}

/** Entries back into a table, entries under the same key together and in their order. */
function definitionsOf(entries: readonly Entry[]): Definition[] {
  const definitions: (Leaf | string)[] = [];
  const nested = new Map<string, Entry[]>();
  for (const { keys, leaf } of entries) {
    const [key, ...rest] = keys;
    if (key === undefined) {
      definitions.push(leaf);
      continue;
    }
    if (!nested.has(key)) {
      nested.set(key, []);
      definitions.push(`\0${key}`);
    }
    nested.get(key)!.push({ keys: rest, leaf });
  }
  return definitions.map((item) =>
    typeof item === 'string' && item.startsWith('\0')
      ? { [item.slice(1)]: definitionsOf(nested.get(item.slice(1))!) }
      : item,
  );
}

/** The table cut to the entries that one of `classes` matches when that entry is all there is. */
export function cutClassTable(table: ClassTable, classes: Iterable<string>): ClassTable {
  const oneEntryMerge = (group?: string, entry?: Entry) =>
    createTailwindMerge(() => ({
      ...table,
      cacheSize: 0,
      classGroups: group && entry ? { [group]: definitionsOf([entry]) } : {},
      conflictingClassGroups: {},
      conflictingClassGroupModifiers: {},
    }));
  // Arbitrary properties ("[overflow-wrap:anywhere]") merge by their property, with any table.
  const noTable = oneEntryMerge();
  const grouped = [...classes].filter((name) => noTable(`${name} ${name}`) !== name);
  const classGroups: ClassTable['classGroups'] = {};
  for (const [group, definitions] of Object.entries(table.classGroups)) {
    const kept = entriesOf(definitions, table.theme).filter((entry) => {
      const merge = oneEntryMerge(group, entry);
      return grouped.some((name) => merge(`${name} ${name}`) === name);
    });
    if (kept.length > 0) classGroups[group] = definitionsOf(kept);
  }
  const pick = (record: Partial<Record<string, readonly string[]>>) =>
    Object.fromEntries(
      Object.entries(record)
        .filter(([group]) => group in classGroups)
        .map(
          ([group, others = []]) =>
            [group, others.filter((other) => other in classGroups)] as const,
        )
        .filter(([, others]) => others.length > 0),
    );
  return {
    cacheSize: table.cacheSize,
    separator: table.separator,
    theme: {},
    classGroups,
    conflictingClassGroups: pick(table.conflictingClassGroups),
    conflictingClassGroupModifiers: pick(table.conflictingClassGroupModifiers),
  };
}

const validatorNames = new Map<unknown, string>(
  Object.entries(validators).map(([name, check]) => [check, name]),
);

function sourceOf(value: unknown): string {
  if (typeof value === 'string') return JSON.stringify(value);
  if (typeof value === 'number') return String(value);
  if (typeof value === 'function') {
    const name = validatorNames.get(value);
    if (!name) throw new Error(`a class table function that is no known validator: ${value}`);
    return name;
  }
  if (Array.isArray(value)) return `[${value.map(sourceOf).join(',')}]`;
  const entries = Object.entries(value as object).map(
    ([key, item]) => `${JSON.stringify(key)}:${sourceOf(item)}`,
  );
  return `{${entries.join(',')}}`;
}

/** The table as an expression over the validators, by their names. */
export function classTableSource(table: ClassTable): string {
  return sourceOf(table);
}

/** Serves `tableModule` as the cut table in a build; `tableModule` exports `mergeClassTable`. */
export function cutMergeClassTable({
  webDir,
  tableModule,
}: {
  webDir: string;
  tableModule: string;
}): Plugin {
  return {
    name: 'quorvel-cut-merge-class-table',
    apply: 'build',
    async load(id) {
      if (id !== tableModule) return null;
      const table = classTableSource(
        cutClassTable(getDefaultConfig(), await stylesheetClasses(webDir)),
      );
      const used = [...validatorNames.values()].filter((name) =>
        new RegExp(`\\b${name}\\b`).test(table),
      );
      return [
        "import { validators } from 'tailwind-merge';",
        `const { ${used.join(', ')} } = validators;`,
        `export const mergeClassTable = () => (${table});`,
      ].join('\n');
    },
  };
}
