import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { inlineIconLinks } from './documentIcons';
import { applyDocumentPolicySettings, HUMAN_VERIFICATION_PLACEHOLDER } from './documentPolicy';

const webDir = path.resolve(__dirname, '../..');
const layoutBoot = readFileSync(path.join(webDir, 'public/capacitor-layout-boot.js'), 'utf8');
const fontBoot = readFileSync(path.join(webDir, 'public/desktop-font-boot.js'), 'utf8');
const indexHtml = readFileSync(path.join(webDir, 'index.html'), 'utf8');
const root = document.documentElement;

afterEach(() => {
  root.removeAttribute('data-capacitor-native');
  root.removeAttribute('data-capacitor-ios');
  root.removeAttribute('data-linux-window');
  delete window.__QUORVEL_DESKTOP__;
});

describe('desktop font boot script', () => {
  it.each([
    { name: 'Linux desktop window', desktop: true, platform: 'Linux x86_64', marked: true },
    { name: 'desktop window elsewhere', desktop: true, platform: 'MacIntel', marked: false },
    { name: 'browser on Linux', desktop: false, platform: 'Linux x86_64', marked: false },
  ])('$name', ({ desktop, platform, marked }) => {
    if (desktop) window.__QUORVEL_DESKTOP__ = true;
    const platformSpy = vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    new Function(fontBoot)();
    platformSpy.mockRestore();
    expect(root.hasAttribute('data-linux-window')).toBe(marked);
  });
});

describe('layout boot script', () => {
  it.each([
    { name: 'desktop (no mobile shell)', shell: undefined, native: false, ios: false },
    {
      name: 'Android',
      shell: { isNativePlatform: () => true, getPlatform: () => 'android' },
      native: true,
      ios: false,
    },
    {
      name: 'iOS',
      shell: { isNativePlatform: () => true, getPlatform: () => 'ios' },
      native: true,
      ios: true,
    },
    {
      name: 'web platform, not native',
      shell: { isNativePlatform: () => false, getPlatform: () => 'web' },
      native: false,
      ios: false,
    },
    {
      name: 'throwing shell',
      shell: {
        isNativePlatform: () => {
          throw new Error('x');
        },
      },
      native: false,
      ios: false,
    },
  ])('$name', ({ shell, native, ios }) => {
    if (shell) window.Capacitor = shell;
    new Function(layoutBoot)();
    expect(root.hasAttribute('data-capacitor-native')).toBe(native);
    expect(root.hasAttribute('data-capacitor-ios')).toBe(ios);
  });
});

describe('index.html', () => {
  it('has no inline script and loads the first-paint scripts before the module', () => {
    const scripts = [...indexHtml.matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts.every((m) => m[2]!.trim() === '')).toBe(true);
    expect(scripts.map((m) => /src="([^"]+)"/.exec(m[1]!)?.[1])).toEqual([
      '/theme-boot.js',
      '/capacitor-layout-boot.js',
      '/desktop-font-boot.js',
      '/src/main.tsx',
    ]);
  });

  it('starts in English with one empty root element and the document policy first', () => {
    expect(indexHtml).toMatch(/<html lang="en">/);
    expect(indexHtml).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(indexHtml.indexOf('Content-Security-Policy')).toBeLessThan(indexHtml.indexOf('charset'));
    expect(indexHtml).toContain(
      `script-src 'self' 'wasm-unsafe-eval' ${HUMAN_VERIFICATION_PLACEHOLDER};`,
    );
    expect(indexHtml).toContain(`frame-src ${HUMAN_VERIFICATION_PLACEHOLDER};`);
  });

  it('draws pictures from data and blob addresses only', () => {
    // On the hosted web 'self' is the gateway: a picture address there would carry whatever a
    // reply put in it to the one party the sealing keeps out.
    const policy = /content="([^"]+)"/.exec(indexHtml)![1]!;
    const images = policy.split('; ').filter((d) => d.startsWith('img-src '));
    expect(images).toEqual(['img-src data: blob:']);
  });

  it('carries its icons as data addresses once built, which that policy admits', () => {
    const built = inlineIconLinks(indexHtml, (file) =>
      readFileSync(path.join(webDir, 'public', file)),
    );
    const icons = [...built.matchAll(/<link rel="icon" href="([^"]+)" type="([^"]+)"/g)];
    expect(icons.map((m) => m[2])).toEqual(['image/svg+xml', 'image/png', 'image/jpeg']);
    for (const [, href, type] of icons) expect(href!.startsWith(`data:${type};base64,`)).toBe(true);
    const svg = icons[0]![1]!.slice('data:image/svg+xml;base64,'.length);
    expect(atob(svg)).toBe(readFileSync(path.join(webDir, 'public/favicon.svg'), 'latin1'));
    // An icon of a kind it does not know, or a file it cannot read, stays as it was.
    expect(inlineIconLinks('<link rel="icon" href="/a.gif"', () => new Uint8Array([1]))).toBe(
      '<link rel="icon" href="/a.gif"',
    );
    expect(inlineIconLinks('<link rel="icon" href="/a.png"', () => null)).toBe(
      '<link rel="icon" href="/a.png"',
    );
  });

  it('puts exactly the configured https origin into the policy, and refuses anything wider', () => {
    const built = applyDocumentPolicySettings(indexHtml, 'https://challenges.example.com');
    expect(built).toContain("script-src 'self' 'wasm-unsafe-eval' https://challenges.example.com;");
    expect(built).toContain('frame-src https://challenges.example.com;');
    expect(built).not.toContain(HUMAN_VERIFICATION_PLACEHOLDER);
    for (const bad of [
      'http://challenges.example.com',
      'https:',
      'https://*.example.com',
      'https://x.example.com/path',
    ])
      expect(() => applyDocumentPolicySettings(indexHtml, bad)).toThrow();
  });
});
