// WebKitWebDriver for the window benchmarks: started on a free port with the given environment,
// and ready once its status answers.
import { spawn } from 'node:child_process';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startWebDriver(port, env) {
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 400; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) return { base, stop: () => driver.kill('SIGTERM') };
    } catch {
      /* not listening yet */
    }
    await sleep(50);
  }
  driver.kill('SIGTERM');
  throw new Error('WebKitWebDriver did not start');
}

/** The application and the bare window of a build, each with the element its first screen shows. */
export function appAndBareWindow(build) {
  return [
    { name: 'app', binary: join(build, 'quorvel'), ready: '[data-testid="app-shell-root"]' },
    { name: 'bare', binary: join(build, 'bench', 'quorvel_bare_window'), ready: '#ready' },
  ];
}
