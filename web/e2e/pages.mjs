// Page objects: one small class per screen that knows its selectors.
export class AppFrame {
  constructor(page, origin) {
    this.page = page;
    this.origin = origin;
  }

  async open(pathAndQuery = '/') {
    await this.page.goto(`${this.origin}${pathAndQuery}`);
    await this.page.getByTestId('app-shell-root').waitFor();
  }

  settingsButton() {
    return this.page.getByTestId('open-settings').first();
  }

  async openSettings() {
    await this.settingsButton().click();
    await this.page.getByTestId('settings-sheet').waitFor();
    return new SettingsSheet(this.page);
  }

  async rootHasDarkTheme() {
    return this.page.evaluate(() => document.documentElement.classList.contains('dark'));
  }

  async documentLanguage() {
    return this.page.evaluate(() => document.documentElement.lang);
  }

  async hostCalls() {
    return this.page.evaluate(() => window.__hostCalls ?? []);
  }
}

export class SettingsSheet {
  constructor(page) {
    this.page = page;
  }

  async showPreferences() {
    await this.page.locator('[data-testid="settings-sections"] [data-section="general"]').click();
    await this.page
      .locator('[data-testid="settings-general-tabs"] [data-tab="preferences"]')
      .click();
  }

  async chooseTheme(value) {
    await this.showPreferences();
    await this.page.getByTestId('settings-theme').selectOption(value);
  }

  async chooseLanguage(value) {
    await this.showPreferences();
    await this.page.getByTestId('settings-language').selectOption(value);
  }
}
