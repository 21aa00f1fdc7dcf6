import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import {
  applyDocumentPolicySettings,
  DEFAULT_HUMAN_VERIFICATION_ORIGIN,
} from './src/shell/documentPolicy';
import { inlineIconLinks } from './src/shell/documentIcons';
import { en } from './src/locales/en';
import { zhCN } from './src/locales/zh-CN';
import { cutMergeClassTable } from './src/kit/mergeClassTablePlugin';
import { firstScreenCatalogue } from './src/locales/firstScreenCataloguePlugin';

// The dev server injects an inline module preamble for fast refresh, which the document's own
// policy forbids; only the dev server drops the policy element. Built pages keep it.
function devWithoutDocumentPolicy(): Plugin {
  return {
    name: 'quorvel-dev-without-document-policy',
    apply: 'serve',
    transformIndexHtml: (html) =>
      html.replace(/<meta\s+http-equiv="Content-Security-Policy"[\s\S]*?\/>\s*/, ''),
  };
}

// Puts the configured human-verification origin into the document's policy.
function documentPolicySettings(): Plugin {
  const origin =
    process.env.VITE_QUORVEL_HUMAN_VERIFICATION_ORIGIN?.trim() || DEFAULT_HUMAN_VERIFICATION_ORIGIN;
  return {
    name: 'quorvel-document-policy-settings',
    transformIndexHtml: (html) => applyDocumentPolicySettings(html, origin),
  };
}

// The built document's icons as data addresses, which its picture policy admits.
function iconsAsDataAddresses(): Plugin {
  return {
    name: 'quorvel-icons-as-data-addresses',
    apply: 'build',
    transformIndexHtml: (html) =>
      inlineIconLinks(html, (file) =>
        readFileSync(fileURLToPath(new URL(`./public${file}`, import.meta.url))),
      ),
  };
}

export default defineConfig({
  plugins: [
    react(),
    devWithoutDocumentPolicy(),
    documentPolicySettings(),
    iconsAsDataAddresses(),
    firstScreenCatalogue({
      english: en,
      firstScreenModule: fileURLToPath(
        new URL('./src/locales/englishFirstScreen.ts', import.meta.url),
      ),
      restModule: fileURLToPath(new URL('./src/locales/englishRest.ts', import.meta.url)),
      chinese: {
        texts: zhCN,
        firstScreenModule: fileURLToPath(
          new URL('./src/locales/chineseFirstScreen.ts', import.meta.url),
        ),
        restModule: fileURLToPath(new URL('./src/locales/chineseRest.ts', import.meta.url)),
      },
      catalogueFolders: [
        fileURLToPath(new URL('./src/locales/en', import.meta.url)),
        fileURLToPath(new URL('./src/locales/zh-CN', import.meta.url)),
      ],
    }),
    cutMergeClassTable({
      webDir: fileURLToPath(new URL('.', import.meta.url)),
      tableModule: fileURLToPath(new URL('./src/kit/mergeClassTable.ts', import.meta.url)),
    }),
  ],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The page is served from the executable: keep every asset a file of its own.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  preview: { host: '127.0.0.1', strictPort: true },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/testSetup.ts'],
    include: ['src/**/*.test.{ts,tsx}', 'public/**/*.test.ts'],
    restoreMocks: true,
    // Generous per-test limit: the suite also runs while the host's tests load every core.
    testTimeout: 20_000,
  },
});
