// Build step that keeps only the English texts the first screen uses in the first screen's
// script. The first screen is the entry chunk and the chunks it imports statically; the keys it
// uses are read from the code of its modules. Every other English text goes to a chunk of its
// own ("the rest of English"), which the page loads once the first screen is up, and which every
// later chunk that uses one of those texts imports: a dialog, page or panel loaded later cannot
// run before its texts are there. On a page shown in another locale that chunk also waits for
// the rest of that locale's texts, so a later part never shows in English for a moment. The set follows the code: a module moved out of the first
// screen takes its texts along with it. The Chinese catalogue, a script of its own, is split on
// the same keys: the first screen's texts, loaded before a first screen in Chinese, and the rest,
// which the page loads once that screen is up.
import path from 'node:path';
import type { Plugin, Rollup } from 'vite';
import { catalogueKeysIn } from './catalogueKeyScan';

export interface FirstScreenCatalogueOptions {
  /** Every English text by key. */
  english: Readonly<Record<string, string>>;
  /** The module that holds the first screen's texts (the whole catalogue outside a build). */
  firstScreenModule: string;
  /** The module that adds the rest of the texts when it runs. */
  restModule: string;
  /** Folders of modules that hold texts rather than look them up (the catalogues). */
  catalogueFolders: readonly string[];
  /** The Chinese catalogue and its two modules, as for English. */
  chinese?: {
    texts: Readonly<Record<string, string>>;
    firstScreenModule: string;
    restModule: string;
  };
}

/** Module ids use forward slashes on every system. */
const normalizePath = (file: string) => file.replaceAll('\\', '/');

const FIRST_SCREEN_TEXTS = '__QUORVEL_FIRST_SCREEN_ENGLISH__';
const REST_TEXTS = '__QUORVEL_REST_OF_ENGLISH__';
const CHINESE_FIRST_SCREEN_TEXTS = '__QUORVEL_FIRST_SCREEN_CHINESE__';
const CHINESE_REST_TEXTS = '__QUORVEL_REST_OF_CHINESE__';

interface Split {
  firstScreenChunks: Set<string>;
  firstScreenKeys: Set<string>;
  restKeys: Set<string>;
  restChunk: string;
}

/** The file names of the entry chunks and of every chunk they import statically. */
export function firstScreenChunkNames(
  chunks: Readonly<Record<string, { isEntry: boolean; imports: readonly string[] }>>,
): Set<string> {
  const names = new Set<string>();
  const visit = (name: string) => {
    if (names.has(name) || !chunks[name]) return;
    names.add(name);
    for (const imported of chunks[name].imports) visit(imported);
  };
  for (const [name, chunk] of Object.entries(chunks)) if (chunk.isEntry) visit(name);
  return names;
}

/** The texts of the given keys, in catalogue order, as a string literal holding JSON. */
function textsLiteral(
  keys: ReadonlySet<string>,
  english: Readonly<Record<string, string>>,
): string {
  const texts: Record<string, string> = {};
  for (const key of Object.keys(english)) if (keys.has(key)) texts[key] = english[key]!;
  // The page reads it with JSON.parse, which is faster than the same object written as code.
  return JSON.stringify(JSON.stringify(texts));
}

function replacePlaceholder(
  code: string,
  placeholder: string,
  replacement: string,
  chunk: string,
): string {
  const pattern = new RegExp(`(["'\`])${placeholder}\\1`, 'g');
  const found = code.match(pattern)?.length ?? 0;
  if (found !== 1) throw new Error(`${chunk}: expected one ${placeholder}, found ${found}`);
  return code.replace(pattern, () => replacement);
}

function relativeImport(from: string, to: string): string {
  const relative = path.posix.relative(path.posix.dirname(from), to);
  return relative.startsWith('.') ? relative : `./${relative}`;
}

export function firstScreenCatalogue(options: FirstScreenCatalogueOptions): Plugin {
  const catalogue = new Set(Object.keys(options.english));
  const firstScreenModule = normalizePath(options.firstScreenModule);
  const restModule = normalizePath(options.restModule);
  const catalogueFolders = options.catalogueFolders.map((folder) =>
    normalizePath(folder).replace(/\/?$/, '/'),
  );
  const chinese = options.chinese && {
    texts: options.chinese.texts,
    firstScreenModule: normalizePath(options.chinese.firstScreenModule),
    restModule: normalizePath(options.chinese.restModule),
  };
  const isCatalogue = (id: string) =>
    id === firstScreenModule ||
    id === restModule ||
    id === chinese?.firstScreenModule ||
    id === chinese?.restModule ||
    catalogueFolders.some((folder) => id.startsWith(folder));
  const splits = new WeakMap<object, Split>();
  let lastSplit: Split | null = null;

  // Keys the code of a chunk's own modules can look up (libraries and catalogues left out).
  function keysOfModules(context: Rollup.PluginContext, moduleIds: readonly string[]) {
    const keys = new Set<string>();
    for (const id of moduleIds) {
      if (id.startsWith('\0') || id.includes('/node_modules/') || isCatalogue(id)) continue;
      const code = context.getModuleInfo(id)?.code;
      if (code) for (const key of catalogueKeysIn(code, catalogue)) keys.add(key);
    }
    return keys;
  }

  function splitFor(context: Rollup.PluginContext, chunks: Record<string, Rollup.RenderedChunk>) {
    let split = splits.get(chunks);
    if (split) return split;
    const firstScreenChunks = firstScreenChunkNames(chunks);
    const firstScreenKeys = new Set<string>();
    for (const name of firstScreenChunks)
      for (const key of keysOfModules(context, chunks[name]!.moduleIds)) firstScreenKeys.add(key);
    const restKeys = new Set([...catalogue].filter((key) => !firstScreenKeys.has(key)));
    const restChunk = Object.values(chunks).find((c) => c.facadeModuleId === restModule);
    if (!restChunk) throw new Error(`no chunk of its own for ${restModule}`);
    split = { firstScreenChunks, firstScreenKeys, restKeys, restChunk: restChunk.fileName };
    splits.set(chunks, split);
    lastSplit = split;
    return split;
  }

  return {
    name: 'quorvel-first-screen-catalogue',
    apply: 'build',
    load(id) {
      const file = normalizePath(id);
      if (file === firstScreenModule)
        return `export const firstScreenEnglish = JSON.parse("${FIRST_SCREEN_TEXTS}");\nexport const firstScreenEnglishIsWhole = false;\n`;
      if (file === restModule)
        return `import { addRestOfEnglish, whenPageLocaleLoaded } from './restOfTexts';\naddRestOfEnglish(JSON.parse("${REST_TEXTS}"));\nawait whenPageLocaleLoaded();\n`;
      if (file === chinese?.firstScreenModule)
        return `export const firstScreenChinese = JSON.parse("${CHINESE_FIRST_SCREEN_TEXTS}");\nexport const firstScreenChineseIsWhole = false;\n`;
      if (file === chinese?.restModule)
        return `import { addRestOfChinese } from './restOfTexts';\naddRestOfChinese(JSON.parse("${CHINESE_REST_TEXTS}"));\n`;
      return null;
    },
    renderChunk(code, chunk, _options, meta) {
      const split = splitFor(this, meta.chunks);
      if (chunk.moduleIds.includes(firstScreenModule)) {
        if (!split.firstScreenChunks.has(chunk.fileName))
          this.error(`the first screen's texts are in ${chunk.fileName}, outside the first screen`);
        code = replacePlaceholder(
          code,
          FIRST_SCREEN_TEXTS,
          textsLiteral(split.firstScreenKeys, options.english),
          chunk.fileName,
        );
        return { code, map: null };
      }
      if (chunk.fileName === split.restChunk) {
        code = replacePlaceholder(
          code,
          REST_TEXTS,
          textsLiteral(split.restKeys, options.english),
          chunk.fileName,
        );
        return { code, map: null };
      }
      if (chinese && chunk.facadeModuleId === chinese.firstScreenModule) {
        const texts = textsLiteral(split.firstScreenKeys, chinese.texts);
        code = replacePlaceholder(code, CHINESE_FIRST_SCREEN_TEXTS, texts, chunk.fileName);
        return { code, map: null };
      }
      if (chinese && chunk.facadeModuleId === chinese.restModule) {
        const texts = textsLiteral(split.restKeys, chinese.texts);
        code = replacePlaceholder(code, CHINESE_REST_TEXTS, texts, chunk.fileName);
        return { code, map: null };
      }
      if (split.firstScreenChunks.has(chunk.fileName)) return null;
      const uses = keysOfModules(this, chunk.moduleIds);
      if (![...uses].some((key) => split.restKeys.has(key))) return null;
      return {
        code: `import "${relativeImport(chunk.fileName, split.restChunk)}";\n${code}`,
        map: null,
      };
    },
    // The written scripts are read again: the first screen's may use none of the texts left
    // out of it, and every other script that uses one of those must load them first.
    generateBundle(_options, bundle) {
      const split = lastSplit;
      if (!split) return;
      const chunks = Object.values(bundle).filter(
        (file): file is Rollup.OutputChunk => file.type === 'chunk',
      );
      const firstScreen = firstScreenChunkNames(
        Object.fromEntries(chunks.map((c) => [c.fileName, c])),
      );
      const rest = chunks.find((c) => c.facadeModuleId === restModule);
      if (!rest) return this.error(`no chunk of its own for ${restModule}`);
      for (const chunk of chunks) {
        if (chunk === rest || chunk.moduleIds.every(isCatalogue)) continue;
        const restKeysUsed = [...catalogueKeysIn(chunk.code, catalogue)].filter((key) =>
          split.restKeys.has(key),
        );
        if (restKeysUsed.length === 0) continue;
        const shown = restKeysUsed.slice(0, 5).join(', ');
        if (firstScreen.has(chunk.fileName))
          this.error(`the first screen's ${chunk.fileName} uses texts left out of it: ${shown}`);
        if (!chunk.code.includes(relativeImport(chunk.fileName, rest.fileName)))
          this.error(`${chunk.fileName} uses ${shown} but does not load the rest of English`);
      }
    },
  };
}
