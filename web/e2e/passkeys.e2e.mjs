// Passkeys on the hosted page in Chromium, against the development gateway as relying party: a
// virtual authenticator of the browser (DevTools protocol) stands in for the device's. The page
// shows passkeys on Apple devices only, so the browser reports a Mac's user agent.
import { assert } from './harness.mjs';
import { useDevelopmentSettings } from './hosted.e2e.mjs';

const MAC =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36';
const USER = { username: 'ada', password: 'a password for the page test' };

async function asMac(page) {
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Emulation.setUserAgentOverride', { userAgent: MAC });
  return devtools;
}

async function signInWithPassword(page, env) {
  await page.goto(`${env.origin}/login`);
  await page.getByTestId('sign-in-form').waitFor();
  await page.waitForLoadState('networkidle');
  await page.locator('#login-identifier').fill(USER.username);
  await page.locator('input[type="password"]').first().fill(USER.password);
  await page.locator('#login-submit:not([disabled])').click();
  await page.waitForURL(/\/app/);
}

export const passkeyCases = [
  [
    'hosted web: adds a passkey on the account page and signs in with it',
    async (page, env) => {
      const devtools = await asMac(page);
      await devtools.send('WebAuthn.enable');
      const { authenticatorId } = await devtools.send('WebAuthn.addVirtualAuthenticator', {
        options: {
          protocol: 'ctap2',
          transport: 'internal',
          hasResidentKey: true,
          hasUserVerification: true,
          isUserVerified: true,
          automaticPresenceSimulation: true,
        },
      });
      await useDevelopmentSettings(page, env);
      await signInWithPassword(page, env);

      await page.goto(`${env.origin}/account/security`);
      const section = page.locator('#account-security-passkeys');
      await section.locator('input[name="passkeyName"]:not([disabled])').waitFor();
      await section.locator('input[name="passkeyName"]').fill('Test key');
      await section.locator('input[name="passkeyPassword"]').fill(USER.password);
      await section.locator('button[type="submit"]').click();
      await section.getByText('Passkey added.').waitFor();
      await section.getByText('Test key').waitFor();
      const { credentials } = await devtools.send('WebAuthn.getCredentials', { authenticatorId });
      assert(
        credentials.length === 1 && credentials[0].isResidentCredential,
        JSON.stringify(credentials),
      );

      // Signed out, the same browser signs in with the passkey alone.
      await page.evaluate(() => {
        localStorage.clear();
        sessionStorage.clear();
      });
      await page.context().clearCookies();
      await useDevelopmentSettings(page, env);
      await page.goto(`${env.origin}/login`);
      await page.getByTestId('sign-in-form').waitFor();
      await page.waitForLoadState('networkidle');
      await page.getByTestId('sign-in-passkey').click();
      await page.waitForURL(/\/app/);
      const after = await devtools.send('WebAuthn.getCredentials', { authenticatorId });
      assert(after.credentials[0].signCount > credentials[0].signCount, 'the passkey was used');
    },
  ],
  [
    'hosted web: a browser without WebAuthn shows no passkey controls',
    async (page, env) => {
      await asMac(page);
      await page.addInitScript(() => {
        delete window.PublicKeyCredential;
      });
      await useDevelopmentSettings(page, env);
      await page.goto(`${env.origin}/login`);
      await page.getByTestId('sign-in-form').waitFor();
      await page.waitForLoadState('networkidle');
      assert((await page.getByTestId('sign-in-passkey').count()) === 0, 'a passkey button shows');
      await signInWithPassword(page, env);
      await page.goto(`${env.origin}/account/security`);
      await page.getByText('Change password').first().waitFor();
      assert(
        (await page.locator('#account-security-passkeys').count()) === 0,
        'a passkeys section shows',
      );
    },
  ],
];
