// Builds the hosted web page (the page with no desktop host) into a folder of its own, carrying
// the build's settings: its gateway base (or "same-origin" for a page the gateway serves itself),
// the trust switches and pinned keys the desktop host would hand over, the envelope-signing seed
// and the download page. `make hosted` writes the settings from the CMake build settings
// (build/generated/page-build-settings.json) and calls this. A release build of the page refuses
// development values, as the host's build does.
//   node scripts/build-hosted.mjs <settings.json> <output folder>
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const DEVELOPMENT_TRUST = JSON.parse(
  readFileSync(path.join(webDir, '../tools/devserver/development-trust.json'), 'utf8'),
);

/** The problems that stop a release build of the page ([] when there are none). */
export function releaseProblems(settings, seedHex) {
  const problems = [];
  if (settings.apiBase !== 'same-origin' && !/^https:\/\//.test(settings.apiBase ?? ''))
    problems.push('the gateway base is not https (QUORVEL_API_BASE)');
  if (settings.developmentMockQuoteKey)
    problems.push('a development mock-quote key is set (QUORVEL_DEV_MOCK_QUOTE_KEY)');
  if (settings.requireLocalQuote !== true)
    problems.push('"require local quote" is off (QUORVEL_REQUIRE_LOCAL_QUOTE)');
  const key = (settings.platformBinariesKeyHex ?? '').toLowerCase();
  if (key === '')
    problems.push('no platform-binaries key is pinned (QUORVEL_PLATFORM_BINARIES_KEY_HEX)');
  if (key === DEVELOPMENT_TRUST.platformBinariesPublicKeyHex)
    problems.push(
      "the development server's test key is pinned (QUORVEL_PLATFORM_BINARIES_KEY_HEX)",
    );
  if (!seedHex) problems.push('no envelope-signing seed (QUORVEL_SIGNING_SEED_FILE)');
  if (!/^https:\/\//.test(settings.downloadUrl ?? ''))
    problems.push('the download page is not https (QUORVEL_DOWNLOAD_URL)');
  return problems;
}

/** The seed file's 64 hex digits, '' when no file is named; throws on a bad file. */
export function readSeed(file) {
  if (!file) return '';
  if (!existsSync(file)) throw new Error(`the envelope-signing seed file ${file} does not exist`);
  const seed = readFileSync(file, 'utf8').trim();
  if (!/^[0-9a-fA-F]{64}$/.test(seed))
    throw new Error(`the envelope-signing seed file ${file} does not hold 64 hexadecimal digits`);
  return seed;
}

/** The build environment of the page for `settings`. */
export function pageBuildEnv(settings, seedHex) {
  const page = {
    apiBase: settings.apiBase,
    release: settings.release === true,
    requireLocalQuote: settings.requireLocalQuote !== false,
    developmentMockQuoteKey: settings.developmentMockQuoteKey || null,
    platformBinariesKeyHex: settings.platformBinariesKeyHex ?? '',
  };
  return {
    VITE_QUORVEL_PAGE_SETTINGS: JSON.stringify(page),
    VITE_QUORVEL_DOWNLOAD_URL: settings.downloadUrl ?? '',
    VITE_QUORVEL_KIV_SIGNING_SEED: seedHex,
    ...(settings.apiBase === 'same-origin' ? {} : { VITE_QUORVEL_API_BASE: settings.apiBase }),
  };
}

export function buildHostedPage(settings, outDir, { quiet = false } = {}) {
  const seedHex = readSeed(settings.signingSeedFile);
  if (settings.release === true) {
    const problems = releaseProblems(settings, seedHex);
    if (problems.length > 0) {
      return Promise.reject(
        new Error(
          `A release build of the hosted page needs every release setting:\n  ${problems.join('\n  ')}`,
        ),
      );
    }
  }
  return new Promise((resolve, reject) => {
    const child = spawn(
      process.execPath,
      [
        path.join(webDir, 'node_modules/vite/bin/vite.js'),
        'build',
        '--outDir',
        outDir,
        '--emptyOutDir',
        ...(quiet ? ['--logLevel', 'error'] : []),
      ],
      {
        cwd: webDir,
        stdio: ['ignore', 'inherit', 'inherit'],
        env: { ...process.env, ...pageBuildEnv(settings, seedHex) },
      },
    );
    child.on('exit', (code) =>
      code === 0 ? resolve() : reject(new Error(`page build exited with ${code}`)),
    );
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [settingsFile, outDir] = process.argv.slice(2);
  if (!settingsFile || !outDir) {
    console.error('usage: build-hosted.mjs <settings.json> <output folder>');
    process.exit(2);
  }
  try {
    const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
    await buildHostedPage(settings, path.resolve(outDir));
    console.log(`hosted page in ${outDir} (gateway ${settings.apiBase})`);
  } catch (error) {
    console.error(`make hosted: ${error.message}`);
    process.exit(1);
  }
}
