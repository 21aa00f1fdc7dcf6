// The hosted web page with no desktop host, in Chromium, against the local development gateway,
// which serves it plainly on its own origin. The page is built as `make hosted` builds it with the
// development settings (web/scripts/build-hosted.mjs): the gateway that serves it as its base, the
// development trust keys, a test signing seed whose public key the gateway checks every envelope
// signature against. Nothing is injected into the page.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { assert } from './harness.mjs';

const SEED_HEX = '4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb';
const USER = { username: 'ada', password: 'a password for the page test' };

/** The gateway with the hosted page on its own origin; `close` ends both. */
export async function startHostedGateway(webDir) {
  const devserver = path.resolve(webDir, '../tools/devserver/lib/server.js');
  const { startDevServer, publicKeyOfSeedHex, DEVELOPMENT_TRUST } = await import(
    pathToFileURL(devserver).href
  );
  const { startTamperProxy } = await import(
    pathToFileURL(path.resolve(webDir, '../tools/tamper-proxy/lib/proxy.js')).href
  );
  const root = mkdtempSync(path.join(tmpdir(), 'quorvel-hosted-'));
  const server = await startDevServer({
    users: [USER],
    clientPublicKey: publicKeyOfSeedHex(SEED_HEX),
    stateDir: path.join(root, 'state'),
    localModels: false,
    metricsIngestEnabled: true,
  });
  // The page and its gateway talk through a relay of ours that passes everything on until a
  // case asks it to bend a request (tools/tamper-proxy).
  const proxy = await startTamperProxy({ upstream: server.url });
  // The page is served as "localhost": a passkey's relying party must be a domain name, and the
  // loopback address is none.
  const origin = proxy.url.replace('//127.0.0.1:', '//localhost:');
  server.ctx.publicBase = origin;
  try {
    const pageDir = path.join(root, 'dist');
    const seedFile = path.join(root, 'kiv-envelope-signing-seed.hex');
    writeFileSync(seedFile, `${SEED_HEX}\n`);
    const { buildHostedPage } = await import(
      pathToFileURL(path.join(webDir, 'scripts/build-hosted.mjs')).href
    );
    await buildHostedPage(
      {
        apiBase: 'same-origin',
        release: false,
        requireLocalQuote: false,
        developmentMockQuoteKey: DEVELOPMENT_TRUST.mockQuoteKey,
        platformBinariesKeyHex: DEVELOPMENT_TRUST.platformBinariesPublicKeyHex,
        downloadUrl: 'https://quorvel.ai/download',
        signingSeedFile: seedFile,
      },
      pageDir,
      { quiet: true },
    );
    server.ctx.pageDir = pageDir;
    return {
      origin,
      proxy,
      trust: DEVELOPMENT_TRUST,
      pageDir,
      fixtures: path.resolve(webDir, '../libs/zentora-attest/tests/fixtures'),
      close: async () => {
        await proxy.close();
        await server.close();
        rmSync(root, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await proxy.close();
    await server.close();
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
}

/**
 * The first-run introduction counts as finished: the cases are about what follows. The page's
 * gateway and trust keys come from its own build; `storage` adds local-storage entries.
 */
export async function useDevelopmentSettings(page, _env, storage = {}) {
  await page.addInitScript(
    ({ storage }) => {
      localStorage.setItem('quorvel.userIntro.completed', '1');
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    },
    { storage },
  );
}

/** Signs the page in as the gateway's user, through the sign-in form. */
export async function signIn(page, env) {
  await page.goto(`${env.origin}/login`);
  await page.getByTestId('sign-in-form').waitFor();
  // The form settles once the sign-in configuration has arrived.
  await page.waitForLoadState('networkidle');
  await page.locator('#login-identifier').fill(USER.username);
  await page.locator('input[type="password"]').first().fill(USER.password);
  await page.locator('#login-submit:not([disabled])').click();
  await page.waitForURL(/\/app/);
}

function assetNamed(pageDir, prefix) {
  const name = readdirSync(path.join(pageDir, 'assets')).find(
    (file) => file.startsWith(prefix) && file.endsWith('.js'),
  );
  assert(name, `no ${prefix} asset`);
  return `/assets/${name}`;
}

/** Runs one check in the page's SEV-SNP worker (the page's own asset, on its own origin). */
function checkInWorker(page, workerUrl, request) {
  return page.evaluate(
    ({ workerUrl, request }) =>
      new Promise((resolve, reject) => {
        const worker = new Worker(workerUrl, { type: 'module' });
        worker.onmessage = (event) => {
          worker.terminate();
          resolve(event.data.answer);
        };
        worker.onerror = (event) => reject(new Error(event.message || 'worker error'));
        worker.postMessage({ id: 1, request });
      }),
    { workerUrl, request },
  );
}

export const hostedCases = [
  [
    'hosted web: the SEV-SNP worker verifies the genuine Milan report and refuses it with one byte changed',
    async (page, env) => {
      await page.goto(`${env.origin}/login`);
      await page.getByTestId('sign-in-form').waitFor();
      const report = Buffer.from(
        readFileSync(path.join(env.fixtures, 'milan-report.hex'), 'utf8').trim(),
        'hex',
      );
      const vcekDerB64 = readFileSync(path.join(env.fixtures, 'milan-vcek.der')).toString('base64');
      const workerUrl = assetNamed(env.pageDir, 'snpVerifyWorker-');
      const genuine = await checkInWorker(page, workerUrl, {
        quoteB64: report.toString('base64'),
        vcekDerB64,
        rejectDebug: true,
      });
      assert(genuine.ok === true && genuine.productName === 'Milan', JSON.stringify(genuine));
      assert(
        genuine.launchMeasurementHex.startsWith('7a1e5c266c0108db'),
        genuine.launchMeasurementHex,
      );
      const changed = Buffer.from(report);
      changed[0x90] ^= 1;
      const refused = await checkInWorker(page, workerUrl, {
        quoteB64: changed.toString('base64'),
        vcekDerB64,
        rejectDebug: true,
      });
      assert(
        refused.ok === false &&
          refused.error ===
            'quote: SNP VCEK/chain verify: the report signature does not verify with the VCEK',
        JSON.stringify(refused),
      );
    },
  ],
  [
    'hosted web: signs in, verifies the engine and holds a confidential turn with no desktop host',
    async (page, env) => {
      // The crypto code is its own chunks, loaded on demand: neither the document nor the
      // first screen's script holds it.
      const indexHtml = readFileSync(path.join(env.pageDir, 'index.html'), 'utf8');
      const entry = /src="(\/assets\/index-[^"]+\.js)"/.exec(indexHtml)?.[1];
      assert(entry, 'the entry script');
      const entryScript = readFileSync(path.join(env.pageDir, entry), 'utf8');
      for (const marker of ['nobleEnvelopeClient', 'snpVerifyWorker', '.wasm']) {
        assert(!indexHtml.includes(marker), `index.html names ${marker}`);
      }
      assert(!entryScript.includes('KIV-E2E-v1'), 'the envelope client is in the first script');
      await useDevelopmentSettings(page, env);
      const loaded = [];
      page.on('request', (request) => loaded.push(new URL(request.url()).pathname));
      await signIn(page, env);
      assert(
        await page.evaluate(() => window.__QUORVEL_HOST_SETTINGS__ === undefined),
        'the page runs on its own build settings, with nothing injected',
      );
      const input = page.getByTestId('composer-input');
      await input.waitFor();
      await input.fill('Hello from the hosted page');
      // The gateway switches metrics on: the send is reported, without its words.
      const reported = page.waitForResponse(
        (response) =>
          new URL(response.url()).pathname === '/api/metrics/query' &&
          response.request().method() === 'POST',
      );
      await page.getByTestId('composer-send').click();
      assert((await reported).ok(), 'the send record was taken');
      const log = await (await fetch(`${env.origin}/__devserver/metrics-log`)).json();
      assert(
        log.entries.some((entry) => entry.event === 'query') &&
          !JSON.stringify(log.entries).includes('Hello'),
        JSON.stringify(log.entries),
      );
      const reply = page
        .getByTestId('chat-message')
        .nth(1)
        .filter({ hasText: 'sealed to your client' });
      await reply.waitFor({ timeout: 60_000 });
      assert(
        loaded.some((p) => p.includes('nobleEnvelopeClient')),
        'the envelope client was loaded on demand',
      );
      assert((await page.getByTestId('chat-alert').count()) === 0, 'no chat alert');
    },
  ],
];
