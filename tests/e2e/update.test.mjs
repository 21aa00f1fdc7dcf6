// The in-app update of a tarball install in the real window: an install of this build is pointed
// at the development server over https (a throwaway certificate authority only this test build
// trusts) serving a newer build of the same program, signed with a key made for this test. A
// tampered artifact is refused with the install untouched; the signed one replaces the install,
// and after the restart the new version starts from it (and drops the version it replaced).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { binary, makeHome, startDrivenApp } from './harness.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const nextBinary = process.env.QUORVEL_NEXT_BINARY;
const buildDir = dirname(binary);

let home;
let server;
let app;
let root;
let releases;
let signer;

// A minisign key pair: the public key as the updater's setting holds it, and a signer that
// answers the base64 text of a prehashed .minisig file.
function makeSigner() {
  const { privateKey, publicKey } = generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const keyId = randomBytes(8);
  const idHex = Buffer.from(keyId).reverse().toString('hex').toUpperCase();
  const keyFile = `untrusted comment: minisign public key ${idHex}\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return {
    publicKey: Buffer.from(keyFile).toString('base64'),
    sign(data) {
      const signature = sign(null, createHash('blake2b512').update(data).digest(), privateKey);
      const comment = 'timestamp:0 file:quorvel.tar.gz';
      const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
      const file = `untrusted comment: signature from minisign secret key\n${Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
      return Buffer.from(file).toString('base64');
    },
  };
}

// The install tree of this build (what the tarball holds) at `prefix`.
function installTree(prefix) {
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix, '--strip'], { stdio: 'ignore' });
}

function versionOf(executable) {
  return execFileSync(executable, ['--version'], { encoding: 'utf8' }).trim();
}

async function startHttpsDevServer(dir) {
  const certs = join(dir, 'certs');
  execFileSync('bash', [join(source, 'tools/devserver/make-test-certificates.sh'), certs]);
  const child = spawn(process.execPath, [
    join(source, 'tools/devserver/main.js'), '--no-local-models', '--state-dir', join(dir, 'state'),
    '--releases-dir', releases, '--tls-cert', join(certs, 'server.pem'), '--tls-key', join(certs, 'server.key'),
  ], { stdio: ['ignore', 'pipe', 'ignore'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const match = /listening on (https:\/\/\S+)/.exec(text);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`devserver exited with ${code}`)));
  });
  return { url, caFile: join(certs, 'ca.pem'), stop: () => child.kill('SIGTERM') };
}

function publish(version, artifactName, artifact, signature) {
  writeFileSync(join(releases, artifactName), artifact);
  writeFileSync(join(releases, 'latest.json'), JSON.stringify({
    version,
    notes: 'Faster start',
    pub_date: '2026-12-17T08:00:00Z',
    platforms: {
      'desktop-linux-x86_64': {
        url: `${server.url}/downloads/updater/${artifactName}`,
        signature,
        size: artifact.length,
        sha256: createHash('sha256').update(artifact).digest('hex'),
      },
    },
  }));
}

// Asks the updater for the update and installs it through the page's bridge, as the page does.
function checkAndInstall(session) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const shell = window.__QUORVEL_SHELL__;
     const events = [];
     shell.invoke('plugin:updater|check', {}).then((update) => {
       if (!update) return done({ ok: false, error: 'no update', events });
       const channel = shell.createChannel((m) => events.push(m));
       return shell.invoke('plugin:updater|download_and_install', { onEvent: channel, rid: update.rid })
         .then(() => done({ ok: true, update, events }), (e) => done({ ok: false, error: String(e), update, events }));
     }, (e) => done({ ok: false, error: String(e), events }));`,
  );
}

before(async () => {
  assert.ok(nextBinary, 'QUORVEL_NEXT_BINARY is not set');
  home = makeHome();
  releases = join(home.root, 'releases');
  mkdirSync(releases, { recursive: true });
  root = join(home.root, 'apps', 'quorvel');
  installTree(root);

  // The newer build as its release tarball: the same tree with the next version's program.
  const top = 'quorvel-next-linux-x86_64';
  const staged = join(home.root, 'build-next', top);
  installTree(staged);
  copyFileSync(nextBinary, join(staged, 'bin', 'quorvel'));
  execFileSync('strip', [join(staged, 'bin', 'quorvel')]);
  execFileSync('tar', ['--create', '--gzip', '--file', join(home.root, 'next.tar.gz'), '--directory', dirname(staged), top]);

  signer = makeSigner();
  server = await startHttpsDevServer(home.root);
  app = await startDrivenApp({
    executable: join(root, 'bin', 'quorvel'),
    env: {
      ...home.env,
      QUORVEL_UPDATER_ENDPOINT: `${server.url}/downloads/updater/latest.json`,
      QUORVEL_UPDATER_PUBKEY: signer.publicKey,
      QUORVEL_UPDATER_CA_FILE: server.caFile,
    },
  });
});

// The restarted program left the driver's hands: the processes running the install's executable.
function installedProcesses() {
  const executable = join(root, 'bin', 'quorvel');
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      return readlinkSync(`/proc/${pid}/exe`) === executable;
    } catch {
      return false;
    }
  });
}

after(async () => {
  await app?.stop();
  if (root) {
    for (const pid of installedProcesses()) process.kill(Number(pid), 'SIGKILL');
    const deadline = Date.now() + 10000;
    while (installedProcesses().length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  }
  server?.stop();
  home?.remove();
});

test('a tampered artifact is refused and the installed version is untouched', async () => {
  const genuine = readFileSync(join(home.root, 'next.tar.gz'));
  const tampered = Buffer.from(genuine);
  tampered[Math.floor(tampered.length / 2)] ^= 0x01;
  publish('0.29.3', 'tampered.tar.gz', tampered, signer.sign(genuine));
  const result = await checkAndInstall(app.session);
  assert.equal(result.ok, false);
  assert.equal(result.error, 'update signature does not verify');
  assert.equal(versionOf(join(root, 'bin', 'quorvel')), 'Quorvel 0.29.2');
  assert.equal(existsSync(`${root}.previous`), false);
});

test('the signed newer build replaces the install and starts after the restart', async () => {
  const artifact = readFileSync(join(home.root, 'next.tar.gz'));
  publish('0.29.3', 'quorvel-0.29.3.tar.gz', artifact, signer.sign(artifact));
  const result = await checkAndInstall(app.session);
  assert.equal(result.ok, true, result.error);
  assert.equal(result.update.currentVersion, '0.29.2');
  assert.equal(result.update.version, '0.29.3');
  assert.deepEqual(result.events[0], { event: 'Started', data: { contentLength: artifact.length } });
  assert.deepEqual(result.events.at(-1), { event: 'Finished' });
  const downloaded = result.events.filter((e) => e.event === 'Progress').reduce((n, e) => n + e.data.chunkLength, 0);
  assert.equal(downloaded, artifact.length);

  assert.equal(versionOf(join(root, 'bin', 'quorvel')), 'Quorvel 0.29.3');
  assert.equal(versionOf(join(`${root}.previous`, 'bin', 'quorvel')), 'Quorvel 0.29.2');

  // The restart runs the program from the install's path: the new version starts and, once it
  // has, drops the version it replaced.
  app.session.invoke('plugin:process|restart', {}).catch(() => {});
  const deadline = Date.now() + 60000;
  while (existsSync(`${root}.previous`)) {
    assert.ok(Date.now() < deadline, 'the new version did not start');
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.equal(versionOf(join(root, 'bin', 'quorvel')), 'Quorvel 0.29.3');
});
