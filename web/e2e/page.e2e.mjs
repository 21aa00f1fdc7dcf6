import { fakeHostScript } from './fakeHost.mjs';
import { assert } from './harness.mjs';
import { AppFrame } from './pages.mjs';

async function desktopFrame(page, env, pathAndQuery = '/') {
  await page.addInitScript(fakeHostScript);
  const frame = new AppFrame(page, env.origin);
  await frame.open(pathAndQuery);
  return frame;
}

export const cases = [
  [
    'desktop: the application frame renders at "/" in English',
    async (page, env) => {
      const frame = await desktopFrame(page, env);
      assert((await frame.settingsButton().textContent()).includes('Settings'), 'English label');
      assert((await frame.documentLanguage()) === 'en', 'lang attribute en');
      assert((await page.getByTestId('web-demo-banner').count()) === 0, 'no web banner');
    },
  ],
  [
    'desktop: ?lang=zh-CN shows Chinese and leaves the address',
    async (page, env) => {
      const frame = await desktopFrame(page, env, '/?lang=zh-CN&x=1&settings=inference&sub=local');
      await page.getByTestId('settings-sheet').waitFor();
      await page.getByText('设置').first().waitFor();
      assert((await frame.documentLanguage()) === 'zh-CN', 'lang attribute zh-CN');
      const url = new URL(page.url());
      assert(!url.searchParams.has('lang') && url.searchParams.get('x') === '1', page.url());
      assert(
        !url.searchParams.has('settings') && url.searchParams.get('sub') === 'local',
        page.url(),
      );
      await page.reload();
      await page.getByText('设置').first().waitFor();
    },
  ],
  [
    'desktop: the theme switches at once and survives a reload',
    async (page, env) => {
      const frame = await desktopFrame(page, env);
      const settings = await frame.openSettings();
      await settings.chooseTheme('dark');
      assert(await frame.rootHasDarkTheme(), 'dark after choosing dark');
      await settings.chooseTheme('light');
      assert(!(await frame.rootHasDarkTheme()), 'light after choosing light');
      await settings.chooseTheme('dark');
      await page.reload();
      await page.getByTestId('app-shell-root').waitFor();
      assert(await frame.rootHasDarkTheme(), 'dark again after reload (first paint)');
    },
  ],
  [
    "desktop: a click on an external link goes through the host's opener",
    async (page, env) => {
      const frame = await desktopFrame(page, env);
      await page.evaluate(() => {
        const a = document.createElement('a');
        a.href = 'https://example.org/docs';
        a.textContent = 'external docs';
        document.querySelector('[data-testid="app-shell-root"]').appendChild(a);
      });
      await page.getByText('external docs').click();
      const calls = await frame.hostCalls();
      const open = calls.find((c) => c.cmd === 'desktop_open_external_http_url');
      assert(open && open.args.url === 'https://example.org/docs', JSON.stringify(calls));
      assert(new URL(page.url()).origin === env.origin, 'the page did not navigate away');
    },
  ],
  [
    'desktop: an unknown path redirects to "/"',
    async (page, env) => {
      await desktopFrame(page, env, '/no/such/page');
      assert(new URL(page.url()).pathname === '/', page.url());
    },
  ],
  [
    'desktop: an MCP sign-in return in the same window moves to /app and is consumed there',
    async (page, env) => {
      await page.addInitScript(fakeHostScript);
      await page.goto(`${env.origin}/oauth/mcp/callback?code=c1&state=s1`);
      await page.waitForURL(/\/app$/);
      await page.getByTestId('app-shell-root').waitFor();
      const pending = await page.evaluate(() =>
        window.sessionStorage.getItem('quorvel.mcp.oauth.pending-callback'),
      );
      assert(pending === null, `pending return left behind: ${pending}`);
    },
  ],
  [
    'hosted web: a billing return to /app while signed out goes to the checkout page',
    async (page, env) => {
      await page.goto(`${env.origin}/app?billing=cancel`);
      await page.waitForURL(/\/checkout\?billing=cancel$/);
    },
  ],
  [
    'hosted web: "/" goes to the sign-in page when signed out',
    async (page, env) => {
      await page.goto(`${env.origin}/`);
      await page.waitForURL(/\/login$/);
    },
  ],
  [
    'hosted web: an in-app browser gets the block page',
    async (page, env) => {
      await page.addInitScript(() => {
        Object.defineProperty(navigator, 'userAgent', {
          get: () => 'Mozilla/5.0 (Linux; Android 14) Telegram-Android/10.0',
        });
      });
      await page.goto(`${env.origin}/login`);
      await page.getByText('Open in Chrome to use Quorvel').waitFor();
    },
  ],
  [
    'hosted web: the terms page is never blocked',
    async (page, env) => {
      await page.addInitScript(() => {
        Object.defineProperty(navigator, 'userAgent', { get: () => 'MicroMessenger/8.0' });
      });
      await page.goto(`${env.origin}/terms`);
      await page.getByText('Terms of Service').waitFor();
    },
  ],
];
