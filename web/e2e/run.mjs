// Page-only end-to-end tests against the built page. Run with `npm run e2e`.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, runCases, startPreview } from './harness.mjs';
import { hostedCases, startHostedGateway } from './hosted.e2e.mjs';
import { cases as pageCases } from './page.e2e.mjs';
import { passkeyCases } from './passkeys.e2e.mjs';
import { cases as storeCases } from './webChatStore.e2e.mjs';
import { tamperCases } from './tamper.e2e.mjs';
import { beaconCases } from './beacon.e2e.mjs';

const cases = [...pageCases, ...storeCases];
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const preview = await startPreview(webDir);
let browser;
let hosted;
let result = [0, 1];
try {
  browser = await launchBrowser();
  const [passed, failed] = await runCases(cases, {
    context: browser.context,
    origin: preview.origin,
  });
  // The hosted page on the development gateway's origin, with no desktop host.
  hosted = await startHostedGateway(webDir);
  // QUORVEL_E2E_ONLY=<text> runs only the hosted cases whose name holds the text.
  const only = process.env.QUORVEL_E2E_ONLY;
  const hostedRun = [...hostedCases, ...passkeyCases, ...beaconCases, ...tamperCases].filter(
    ([name]) => !only || name.includes(only),
  );
  const [hostedPassed, hostedFailed] = await runCases(hostedRun, {
    ...hosted,
    context: browser.context,
  });
  result = [passed + hostedPassed, failed + hostedFailed];
} finally {
  await browser?.close();
  await hosted?.close();
  preview.stop();
}
const [passed, failed] = result;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
