// Page-only end-to-end tests against the built page. Run with `npm run e2e`.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, runCases, startPreview } from './harness.mjs';
import { cases as pageCases } from './page.e2e.mjs';
import { cases as storeCases } from './webChatStore.e2e.mjs';

const cases = [...pageCases, ...storeCases];
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const preview = await startPreview(webDir);
let browser;
let result = [0, 1];
try {
  browser = await launchBrowser();
  result = await runCases(cases, { context: browser.context, origin: preview.origin });
} finally {
  await browser?.close();
  preview.stop();
}
const [passed, failed] = result;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
