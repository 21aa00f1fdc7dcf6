// Writes the package's machine-readable copyright file (Debian copyright format 1.0): Quorvel's
// own code, then every npm package the page bundles (from web/package-lock.json: the packages
// that are neither development-only nor optional platform binaries) and the header-only C++
// libraries compiled into the program, each with its copyright notice and licence.
//   node scripts/debian-copyright.mjs <output file>
import { readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LICENCE_TEXTS } from './licence-texts.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = process.argv[2];
if (!out) {
  console.error('usage: debian-copyright.mjs <output file>');
  process.exit(2);
}

// Header-only C++ code built into the program, by Debian package.
const CXX_LIBRARIES = [
  { name: 'boost (asio)', debian: 'libboost-dev', files: '/usr/include/boost/*', licence: 'BSL-1.0',
    copyright: 'Christopher M. Kohlhoff and the Boost authors' },
  { name: 'nlohmann-json', debian: 'nlohmann-json3-dev', files: '/usr/include/nlohmann/*', licence: 'MIT',
    copyright: '2013-2022 Niels Lohmann' },
];

function licenceFileText(dir) {
  if (!existsSync(dir)) return '';
  const name = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.|$)/i.test(f));
  return name ? readFileSync(join(dir, name), 'utf8') : '';
}

function notices(dir, manifest, name) {
  const lines = licenceFileText(dir)
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => /^(copyright\b|\(c\)|©)/i.test(line) && /\d{4}|\(c\)|©/i.test(line))
    .filter((line) => !/notice|holders? and contributors|liable|warrant|permission/i.test(line))
    .map((line) => line.replace(/^copyright\s*/i, '').replace(/^(\(c\)|©)\s*/i, '').trim())
    .filter((line) => line !== '');
  if (lines.length > 0) return [...new Set(lines)].slice(0, 4);
  const author = typeof manifest.author === 'string' ? manifest.author : manifest.author?.name;
  return [author ? author.trim() : `the ${name} authors`];
}

// An SPDX expression in the copyright format's words ("MIT or GPL-3.0-or-later").
function licenceField(spdx, dir) {
  let text = spdx.replace(/^\((.*)\)$/, '$1').replace(/ OR /g, ' or ').replace(/ AND /g, ' and ');
  if (text === 'BSD') text = /^\s*3\./m.test(licenceFileText(dir)) ? 'BSD-3-Clause' : 'BSD-2-Clause';
  return text;
}

const lock = JSON.parse(readFileSync(join(root, 'web/package-lock.json'), 'utf8'));
const paragraphs = [
  [
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
    'Upstream-Name: quorvel',
    'Upstream-Contact: Quorvel <packages@quorvel.app>',
    'Source: https://quorvel.ai',
    'Comment: Generated from web/package-lock.json by scripts/debian-copyright.mjs.',
  ],
  ['Files: *', 'Copyright: 2025-2026 Quorvel', 'License: proprietary'],
];
const used = new Set(['proprietary']);
const entries = Object.entries(lock.packages ?? {})
  .filter(([path, meta]) => path !== '' && !meta.dev && !meta.devOptional && !meta.optional)
  .sort(([a], [b]) => a.localeCompare(b));
for (const [path, meta] of entries) {
  const dir = join(root, 'web', path);
  const name = path.replace(/^.*node_modules\//, '');
  const manifest = existsSync(join(dir, 'package.json')) ? JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')) : {};
  const licence = licenceField(meta.license ?? manifest.license ?? 'UNKNOWN', dir);
  for (const id of licence.split(/ or | and /)) used.add(id);
  paragraphs.push([
    `Files: web/${path}/*`,
    `Copyright: ${notices(dir, manifest, name).join('\n           ')}`,
    `License: ${licence}`,
    `Comment: npm package ${name} ${meta.version}, bundled into the page.`,
  ]);
}
for (const lib of CXX_LIBRARIES) {
  let version = '';
  try {
    version = execFileSync('dpkg-query', ['-W', '-f=${Version}', lib.debian], { encoding: 'utf8' }).trim();
  } catch {
    version = 'unknown';
  }
  used.add(lib.licence);
  paragraphs.push([
    `Files: ${lib.files.replace(/^\//, '')}`,
    `Copyright: ${lib.copyright}`,
    `License: ${lib.licence}`,
    `Comment: C++ library ${lib.name} (Debian package ${lib.debian} ${version}), compiled into the program.`,
  ]);
}
for (const id of [...used].sort()) {
  const text = LICENCE_TEXTS[id];
  if (!text) {
    console.error(`debian-copyright: no licence text for ${id}; add it to scripts/licence-texts.mjs`);
    process.exit(1);
  }
  const body = text
    .trim()
    .split('\n')
    .map((line) => (line.trim() === '' ? ' .' : ` ${line}`));
  paragraphs.push([`License: ${id}`, ...body]);
}
writeFileSync(out, `${paragraphs.map((p) => p.join('\n')).join('\n\n')}\n`);
