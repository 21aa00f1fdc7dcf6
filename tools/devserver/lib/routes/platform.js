// The gateway platform: its attestation and the signed platform-binaries manifest.
import { fail, readJson, sendText } from '../http.js';

export function register(router, ctx) {
  router.post('/v1/platform/attestation', async (req, res, { fault }) => {
    const body = await readJson(req);
    if (typeof body.nonce !== 'string' || !/^[0-9a-f]{32}$/.test(body.nonce)) {
      fail(400, 'invalid_request', { message: 'nonce must be 32 lower-case hex digits' });
    }
    return ctx.evidence.platformAttestation(body.nonce, fault);
  });

  router.get('/v1/platform/binaries/manifest', (req, res) => {
    const { bytes } = ctx.evidence.platformManifest();
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(Buffer.from(bytes));
  });

  router.get('/v1/platform/binaries/manifest.sig', (req, res) => {
    sendText(res, 200, `${ctx.evidence.platformManifest().signatureHex}\n`);
  });

  // The golden digests, where a development page looks for the maker's web-site copy. The
  // manifest and its signature are two requests, so a fault armed for both takes count 2.
  // The announced maintenance windows (none unless a maintenance fault names one).
  router.get('/.well-known/quorvel/maintenance/manifest.json', (req, res, { fault }) => {
    const { bytes } = ctx.evidence.maintenanceManifest(fault);
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(Buffer.from(bytes));
  });

  router.get('/.well-known/quorvel/maintenance/manifest.sig', (req, res, { fault }) => {
    sendText(res, 200, `${ctx.evidence.maintenanceManifest(fault).signatureHex}\n`);
  });

  router.get('/.well-known/quorvel/golden/manifest.json', (req, res, { fault }) => {
    const { bytes } = ctx.evidence.goldenManifest(fault);
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(Buffer.from(bytes));
  });

  router.get('/.well-known/quorvel/golden/manifest.sig', (req, res, { fault }) => {
    sendText(res, 200, `${ctx.evidence.goldenManifest(fault).signatureHex}\n`);
  });
}
