// Test support: the local development gateway in a child process on a loopback port (it ends when
// its input closes), signed in as a test user, with its fault switches at hand.
import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export interface DevelopmentTrust {
  mockQuoteKey: string;
  platformBinariesPublicKeyHex: string;
}

export interface DevServerProcess {
  url: string;
  engineId: string;
  trust: DevelopmentTrust;
  close(): Promise<void>;
}

// Tests run from the page's folder; the development server sits beside it.
const devserverUrl = pathToFileURL(resolve(process.cwd(), '../tools/devserver/lib/server.js')).href;

/** `options`: further start options of the server (JSON values, e.g. `{contentGuard: true}`). */
export async function startDevServerProcess(
  options: Record<string, unknown> = {},
): Promise<DevServerProcess> {
  const script = `
    import { startDevServer, DEVELOPMENT_TRUST } from ${JSON.stringify(devserverUrl)};
    const s = await startDevServer({ ...${JSON.stringify(options)}, users: [{ username: 'ada', password: 'correct horse battery' }] });
    console.log(JSON.stringify({ url: s.url, engineId: s.ctx.keys.engineId, trust: DEVELOPMENT_TRUST }));
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();`;
  const child: ChildProcess = spawn(process.execPath, ['--input-type=module', '-e', script], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const line = await new Promise<string>((resolveLine, reject) => {
    let text = '';
    child.stdout!.on('data', (d: Buffer) => {
      text += d.toString();
      if (text.includes('\n')) resolveLine(text.split('\n')[0]!);
    });
    child.on('exit', (code) => reject(new Error(`development server exited with ${code}`)));
  });
  const started = JSON.parse(line) as { url: string; engineId: string; trust: DevelopmentTrust };
  return {
    ...started,
    close: async () => {
      child.stdin?.end();
    },
  };
}

/** The access token of the test user. */
export async function signInTestUser(url: string): Promise<string> {
  const login = await fetch(`${url}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ identifier: 'ada', password: 'correct horse battery' }),
  });
  return ((await login.json()) as { accessToken: string }).accessToken;
}

/** Arms a fault for the next `count` requests whose path starts with `path`. */
export async function armFault(url: string, fault: string, path: string, count = 1): Promise<void> {
  const res = await fetch(`${url}/__devserver/faults`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ fault, path, count }),
  });
  if (res.status !== 200) throw new Error(`arming ${fault} failed: HTTP ${res.status}`);
}
