// Builds the page's WebAssembly modules from the project's own C++ libraries with Emscripten
// (Debian's `emscripten`, which works offline from its packaged system libraries). A module is
// rebuilt only when one of its sources is newer than it; the result is written beside and
// renamed into place, so two builds at once never leave half a module.
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const repo = path.resolve(webDir, '..');
export const GENERATED_DIR = path.join(webDir, 'generated');

const MODULES = [
  {
    output: 'snp-report.wasm',
    sources: [
      'libs/zentora-attest/wasm/snp_report_module.cpp',
      'libs/zentora-attest/src/snp_report.cpp',
      'libs/zentora-attest/src/attest_error.cpp',
      'libs/quorvel-common/src/codec.cpp',
    ],
    // AMD's roots, compiled in from the same template the host's build fills.
    generated: [{ template: 'libs/zentora-attest/src/builtin_roots.cpp.in', fill: rootsOf }],
    headers: [
      'libs/zentora-attest/include/zentora_attest/snp.hpp',
      'libs/zentora-attest/include/zentora_attest/attest_error.hpp',
      'libs/quorvel-common/include/quorvel/codec.hpp',
      'libs/quorvel-common/include/quorvel/result.hpp',
    ],
    includes: ['libs/zentora-attest/include', 'libs/quorvel-common/include'],
    exports: ['_snp_buffer', '_snp_check', '_snp_root_pem'],
    inputs: ['milan', 'genoa', 'turin'].flatMap((p) =>
      ['ark', 'ask'].map((c) => `libs/zentora-attest/roots/${p}-${c}.pem`),
    ),
  },
];

const ROOTS_DIR = 'libs/zentora-attest/roots';

function rootsOf(template) {
  return template.replace(/@ZA_ROOT_(\w+)_(ark|ask)@/g, (_m, product, cert) =>
    readFileSync(path.join(repo, ROOTS_DIR, `${product}-${cert}.pem`), 'utf8'),
  );
}

function newestInput(module) {
  const files = [
    ...module.sources,
    ...module.headers,
    ...module.generated.map((g) => g.template),
    ...module.inputs,
  ];
  return Math.max(
    statSync(fileURLToPath(import.meta.url)).mtimeMs,
    ...files.map((file) => statSync(path.join(repo, file)).mtimeMs),
  );
}

function writeGenerated(module, partial) {
  return module.generated.map(({ template, fill }, index) => {
    const file = `${partial}.${index}.cpp`;
    writeFileSync(file, fill(readFileSync(path.join(repo, template), 'utf8')));
    return file;
  });
}

export function buildWasmModules({ quiet = false } = {}) {
  mkdirSync(GENERATED_DIR, { recursive: true });
  for (const module of MODULES) {
    const output = path.join(GENERATED_DIR, module.output);
    if (existsSync(output) && statSync(output).mtimeMs >= newestInput(module)) continue;
    const partial = `${output}.${process.pid}.partial.wasm`;
    const generatedSources = writeGenerated(module, partial);
    const args = [
      '-std=c++20',
      '-O2',
      '-fno-exceptions',
      ...module.includes.map((dir) => `-I${path.join(repo, dir)}`),
      ...module.sources.map((file) => path.join(repo, file)),
      ...generatedSources,
      // A module with no JavaScript glue: the page instantiates it itself.
      '-sSTANDALONE_WASM',
      '--no-entry',
      `-sEXPORTED_FUNCTIONS=${module.exports.join(',')}`,
      '-sTOTAL_STACK=65536',
      '-sINITIAL_MEMORY=1048576',
      '-sALLOW_MEMORY_GROWTH=1',
      '-o',
      partial,
    ];
    if (!quiet) console.log(`wasm: ${module.output}`);
    // Debian's Emscripten runs its JavaScript tools with the system's Node.js modules.
    const nodePath = ['/usr/share/nodejs', process.env.NODE_PATH].filter(Boolean).join(':');
    try {
      execFileSync('em++', args, {
        stdio: 'inherit',
        env: { ...process.env, NODE_PATH: nodePath },
      });
      renameSync(partial, output);
    } finally {
      for (const file of generatedSources) rmSync(file, { force: true });
    }
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) buildWasmModules();
