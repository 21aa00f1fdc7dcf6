// The sign-in and registration pages in a driven window, as a user works them.
import assert from 'node:assert/strict';

export class AccountPage {
  constructor(session) {
    this.session = session;
  }

  async open(path) {
    await this.session.command('POST', '/url', { url: `quorvel://localhost${path}` });
  }

  // Waits are generous: the machine may be busy with other suites running beside this one.
  waitFor(selector, timeoutMs = 60000) {
    return this.session.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`, timeoutMs);
  }

  // Types into a field as the view layer sees typing: the value set natively, an input event fired.
  async fill(selector, text) {
    await this.waitFor(selector);
    await this.session.execute(
      `const input = document.querySelector(arguments[0]);
       const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, arguments[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      [selector, text],
    );
  }

  async click(selector) {
    await this.session.waitFor(
      `const el = document.querySelector(${JSON.stringify(selector)}); return !!el && !el.disabled;`,
      60000,
    );
    await this.session.execute('document.querySelector(arguments[0]).click();', [selector]);
  }

  text(selector) {
    return this.session.execute('const el = document.querySelector(arguments[0]); return el ? el.textContent : null;', [
      selector,
    ]);
  }

  signedIn() {
    return this.waitFor('[data-testid="account-footer"][data-signed-in="true"]');
  }

  signedOut() {
    return this.waitFor('[data-testid="account-footer"][data-signed-in="false"]');
  }

  /** Registers and verifies with the code the development gateway logged; ends signed in. */
  async registerAndVerify({ username, email, password, gatewayLog }) {
    await this.open('/register');
    await this.fill('#register-username', username);
    await this.session.waitFor(
      'return document.querySelector(\'[data-testid="username-status"]\')?.dataset.available === "true"',
      60000,
    );
    await this.fill('#register-email', email);
    await this.fill('#register-password', password);
    await this.fill('#register-password-confirm', password);
    await this.click('#register-submit');
    await this.waitFor('[data-testid="verify-form"]');
    const pattern = new RegExp(`verification code for ${username}: (\\d{6})`);
    const logged = gatewayLog.map((line) => pattern.exec(line)).find(Boolean);
    assert.ok(logged, `no code in the gateway log: ${gatewayLog.join('\n')}`);
    await this.fill('#verify-code', logged[1]);
    await this.click('#verify-submit');
    await this.signedIn();
  }

  async signInWithPassword(username, password) {
    await this.open('/login');
    await this.fill('#login-identifier', username);
    await this.fill('#login-password', password);
    await this.click('#login-submit');
  }
}
