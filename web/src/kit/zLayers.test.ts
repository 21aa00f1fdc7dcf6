// Every stacking class the page uses names a layer the style sheet has: an unknown one (such as
// a layer missing from the theme) produces no rule, and the element then stacks as if it had none.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import resolveConfig from 'tailwindcss/resolveConfig';
import config from '../../tailwind.config';

const source = join(__dirname, '..');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe('stacking classes', () => {
  it('name a configured layer', () => {
    const layers = resolveConfig(config).theme.zIndex as Record<string, string>;
    const unknown: string[] = [];
    for (const file of sourceFiles(source)) {
      for (const [, layer] of readFileSync(file, 'utf8').matchAll(/(?<![\w-])z-(\d+)(?![\w-])/g))
        if (layer !== undefined && !(layer in layers))
          unknown.push(`${file.slice(source.length + 1)}: z-${layer}`);
    }
    expect(unknown).toEqual([]);
  });
});
