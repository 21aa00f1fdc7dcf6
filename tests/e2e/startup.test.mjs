// Start-up and shut-down of the real executable: exit statuses and the setup failure text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { startXvfb, makeHome, installCopy, launchApp } from './harness.mjs';

// Checks `condition` every 50 ms until it holds; fails after `timeoutMs`.
async function waitUntil(condition, timeoutMs, message) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) assert.fail(message);
    await delay(50);
  }
}

const setupFailure =
  'Failed to setup app: error encountered during setup hook: KIV envelope signing seed must be 64 hex characters';

test('a seed of 63 hex digits ends the program with 101 and the setup failure text', async () => {
  const xvfb = await startXvfb();
  const home = makeHome();
  try {
    const exe = installCopy(home, { 'kiv-envelope-signing-seed.hex': 'a'.repeat(63) + '\n' });
    const app = launchApp(exe, { display: xvfb.display, env: home.env });
    const result = await app.exited;
    assert.equal(result.code, 101);
    assert.ok(result.stderr.includes(setupFailure), result.stderr);
    assert.ok(!result.stderr.includes('a'.repeat(63)), 'the seed text must not be printed');
  } finally {
    xvfb.stop();
    home.remove();
  }
});

test('an installed program reads its seed from lib/quorvel beside its bin folder', async () => {
  const xvfb = await startXvfb();
  const home = makeHome();
  try {
    // The layout of the packages: <prefix>/bin/quorvel and <prefix>/lib/quorvel/<seed>.
    const prefix = join(home.root, 'opt', 'quorvel');
    mkdirSync(join(prefix, 'bin'), { recursive: true });
    mkdirSync(join(prefix, 'lib', 'quorvel'), { recursive: true });
    const exe = join(prefix, 'bin', 'quorvel');
    copyFileSync(installCopy(home), exe);
    chmodSync(exe, 0o755);
    writeFileSync(join(prefix, 'lib', 'quorvel', 'kiv-envelope-signing-seed.hex'), 'b'.repeat(63) + '\n');
    const result = await launchApp(exe, { display: xvfb.display, env: home.env }).exited;
    assert.equal(result.code, 101, result.stderr);
    assert.ok(result.stderr.includes(setupFailure), result.stderr);
  } finally {
    xvfb.stop();
    home.remove();
  }
});

test('without a display the program ends with 101 and says why', async () => {
  const home = makeHome();
  try {
    const exe = installCopy(home);
    const app = launchApp(exe, { display: '', env: { ...home.env, WAYLAND_DISPLAY: '' } });
    const result = await app.exited;
    assert.equal(result.code, 101);
    assert.match(result.stderr, /^error while running Quorvel: /m);
  } finally {
    home.remove();
  }
});

test('with no seed file the window opens, and closing it ends the program with 0', async () => {
  const xvfb = await startXvfb();
  const home = makeHome();
  try {
    const exe = installCopy(home);
    const app = launchApp(exe, { display: xvfb.display, env: home.env });
    const close = spawn(process.env.QUORVEL_XCLOSE, ['Quorvel', '30'], {
      env: { ...process.env, DISPLAY: xvfb.display },
      stdio: 'inherit',
    });
    const closeCode = await new Promise((resolve) => close.on('exit', resolve));
    assert.equal(closeCode, 0, 'the main window should have appeared');
    const result = await app.exited;
    assert.equal(result.code, 0, result.stderr);
  } finally {
    xvfb.stop();
    home.remove();
  }
});

test('a second start with the same data folder brings the running window forward and ends with 0', async () => {
  const xvfb = await startXvfb();
  const home = makeHome();
  try {
    const exe = installCopy(home);
    const first = launchApp(exe, { display: xvfb.display, env: home.env });
    // The first start listens on its data folder's socket before it opens its window.
    const socket = join(home.env.XDG_DATA_HOME, 'app.quorvel.desktop', 'instance.sock');
    await waitUntil(() => existsSync(socket), 30000, 'the first start should hold the data folder');
    const second = launchApp(exe, { display: xvfb.display, env: home.env });
    const result = await second.exited;
    assert.equal(result.code, 0, result.stderr);
    assert.match(result.stderr, /Quorvel is already running; its window was brought forward\./);

    const close = spawn(process.env.QUORVEL_XCLOSE, ['Quorvel', '30'], {
      env: { ...process.env, DISPLAY: xvfb.display },
      stdio: 'inherit',
    });
    assert.equal(await new Promise((resolve) => close.on('exit', resolve)), 0, 'the first window stays open');
    assert.equal((await first.exited).code, 0);
  } finally {
    xvfb.stop();
    home.remove();
  }
});
