// A small end-to-end harness: serves the built page with `vite preview`, drives Debian's
// Chromium through playwright-core and runs the cases of the *.e2e.mjs files.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM_PATH = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForServer(url, child) {
  for (let attempt = 0; attempt < 200; attempt += 1) {
    if (child.exitCode !== null) throw new Error('vite preview exited early');
    try {
      const response = await fetch(url);
      if (response.ok) return;
    } catch {
      // not up yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`vite preview did not answer at ${url}`);
}

export async function startPreview(webDir) {
  const port = await freePort();
  const child = spawn(
    process.execPath,
    [path.join(webDir, 'node_modules/vite/bin/vite.js'), 'preview', '--port', String(port)],
    { cwd: webDir, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const origin = `http://127.0.0.1:${port}`;
  await waitForServer(`${origin}/index.html`, child);
  return { origin, stop: () => child.kill('SIGTERM') };
}

export async function launchBrowser() {
  const userDataDir = mkdtempSync(path.join(tmpdir(), 'quorvel-e2e-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1200, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/** Runs each case in a fresh page; returns [passed, failed]. */
export async function runCases(cases, env) {
  let passed = 0;
  let failed = 0;
  for (const [name, run] of cases) {
    const page = await env.context.newPage();
    try {
      await run(page, env);
      passed += 1;
      console.log(`ok   ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}\n     ${error?.stack ?? error}`);
    } finally {
      // Cases share the profile: leave no stored preference behind for the next one.
      if (page.url().startsWith(env.origin))
        await page.evaluate(() => window.localStorage.clear()).catch(() => undefined);
      await page.close();
      await env.context.clearCookies();
    }
  }
  return [passed, failed];
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}
