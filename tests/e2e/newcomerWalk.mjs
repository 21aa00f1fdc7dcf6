// A newcomer's first steps in a driven window, in Chinese: signing up on the development
// gateway, the code screen, the chat screen with its sidebar and composer.
import assert from 'node:assert/strict';
import { AccountPage } from './accountPage.mjs';

export class NewcomerWalk {
  constructor(session, gatewayLog) {
    this.session = session;
    this.gatewayLog = gatewayLog;
    this.page = new AccountPage(session);
    this.username = 'xinren';
  }

  async openSignUp() {
    await this.page.open('/');
    await this.session.execute(
      `localStorage.clear();
       localStorage.setItem('quorvel.locale', 'zh-CN');
       localStorage.setItem('quorvel.auth.lastCountry', 'US');`,
    );
    await this.page.open('/register?lang=zh-CN');
    await this.session.waitFor(
      'return document.documentElement.lang === "zh-CN" && !!document.querySelector(\'[data-testid="register-form"]\')',
      60000,
    );
  }

  async fillSignUp({ password }) {
    await this.page.fill('#register-username', this.username);
    await this.session.waitFor(
      'return document.querySelector(\'[data-testid="username-status"]\')?.dataset.available === "true"',
      60000,
    );
    await this.page.fill('#register-email', 'xinren@example.com');
    await this.page.fill('#register-password', password);
  }

  async submitSignUp() {
    const password = 'a long enough password';
    await this.page.fill('#register-password', password);
    await this.page.fill('#register-password-confirm', password);
    await this.page.click('#register-submit');
    await this.page.waitFor('[data-testid="verify-form"]');
  }

  loggedCode() {
    const pattern = new RegExp(`verification code for ${this.username}: (\\d{6})`);
    const logged = this.gatewayLog.map((line) => pattern.exec(line)).find(Boolean);
    assert.ok(logged, `no code in the gateway log: ${this.gatewayLog.join('\n')}`);
    return logged[1];
  }

  wrongCode() {
    return this.loggedCode() === '000000' ? '111111' : '000000';
  }

  async enterCode(code) {
    await this.page.fill('#verify-code', code);
    await this.page.click('#verify-submit');
  }

  /** Whether the code entry has the focus, and what it holds. */
  codeFocus() {
    return this.session.waitFor(
      `const input = document.querySelector('#verify-code');
       return document.activeElement === input && { focused: true, value: input.value };`,
      60000,
    );
  }

  async openChat() {
    await this.session.command('POST', '/url', { url: 'quorvel://localhost/?lang=zh-CN' });
    await this.session.waitFor('return !!document.querySelector(\'[data-testid="app-shell-root"]\')', 60000);
    await this.session.execute(
      `localStorage.setItem('quorvel.userIntro.completed', '1');
       window.dispatchEvent(new Event('quorvel:user-intro-completed'));`,
    );
    await this.page.waitFor('[data-testid="composer-input"]:not([disabled])');
  }

  async resize(width, height) {
    await this.session.command('POST', '/window/rect', { width, height });
    await this.session.waitFor(`return window.innerWidth <= ${width} && window.innerWidth > ${width} - 40`, 20000);
  }

  /**
   * The task-model picker at a window size: the width its chosen text needs in the select's own
   * font, the room the select gives it (its content box: the arrow's part is in its padding)
   * and how far right it reaches.
   */
  async taskPickerAt(width, height) {
    await this.resize(width, height);
    await this.page.waitFor('[data-testid="task-model-picker-select"]');
    return this.session.execute(
      `const select = document.querySelector('[data-testid="task-model-picker-select"]');
       const style = getComputedStyle(select);
       const probe = document.createElement('span');
       probe.style.cssText = 'position:fixed;visibility:hidden;white-space:pre;font:' + style.font;
       probe.textContent = select.options[select.selectedIndex].textContent;
       document.body.append(probe);
       const textWidth = probe.getBoundingClientRect().width;
       probe.remove();
       const rect = select.getBoundingClientRect();
       return {
         shown: rect.width > 0,
         textWidth,
         room: select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
         right: rect.right,
         viewport: document.documentElement.clientWidth,
       };`,
    );
  }

  async typeInComposer(text) {
    await this.page.fill('[data-testid="composer-input"]', text);
  }

  async send(text) {
    await this.typeInComposer(text);
    await this.page.click('[data-testid="composer-send"]');
  }

  /**
   * Opens the chat menu of the first chat with a right click near the sidebar's right edge, so
   * the menu reaches over the chat pane; returns the points along its right edge where something
   * else is on top.
   */
  async openChatMenuNearChatPane() {
    await this.page.waitFor('[data-testid="chat-row"]');
    await this.session.execute(
      `const row = document.querySelector('[data-testid="chat-row"]');
       const rect = row.getBoundingClientRect();
       row.dispatchEvent(new MouseEvent('contextmenu', {
         bubbles: true, cancelable: true, button: 2,
         clientX: rect.right - 8, clientY: rect.top + rect.height / 2,
       }));`,
    );
    await this.page.waitFor('[data-testid="chat-menu"]');
    const covered = await this.session.execute(
      `const menu = document.querySelector('[data-testid="chat-menu"]');
       const rect = menu.getBoundingClientRect();
       const covered = [];
       for (const y of [rect.top + 6, rect.top + rect.height / 2, rect.bottom - 6]) {
         const x = rect.right - 3;
         const top = document.elementFromPoint(x, y);
         if (!top || !menu.contains(top)) covered.push({ x, y, top: top ? top.outerHTML.slice(0, 80) : null });
       }
       return covered;`,
    );
    return { covered };
  }

  async closeMenu() {
    await this.session.execute(
      "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));",
    );
    await this.session.waitFor('return !document.querySelector(\'[data-testid="chat-menu"]\')');
  }
}
