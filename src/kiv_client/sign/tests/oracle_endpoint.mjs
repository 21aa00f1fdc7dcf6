// A local engine endpoint for the end-to-end test of the envelope client: the Node oracle
// (tools/kiv-oracle, written independently of the host's C++) behind a small HTTP server
// on 127.0.0.1.
//
//   POST /v1/kiv/chat/completions   body: the sealed envelope (JSON text)
//     opens the request with the engine's keys (payload hash and client signature checked)
//     and answers 200 application/x-ndjson: {"server_share"} then one {"seq","ciphertext"}
//     line per reply chunk, each line written in two network pieces.
import { createServer } from 'node:http';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export async function startOracleEndpoint({ sourceDir, engineId, clientPublicKey, replyTexts }) {
  const { createSession } = await import(pathToFileURL(join(sourceDir, 'tools/kiv-oracle/lib/ops.js')).href);
  const oracle = createSession();
  const engine = oracle.call('engine.create', { engine_id: engineId });
  const opened = [];

  const server = createServer((req, res) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', async () => {
      const envelopeText = Buffer.concat(parts).toString('utf8');
      if (req.url !== '/v1/kiv/chat/completions') {
        res.writeHead(404).end('not found');
        return;
      }
      try {
        opened.push(
          oracle.call('request.open', { engine_id: engineId, envelope: envelopeText, client_ed25519_public: clientPublicKey }),
        );
        const reply = oracle.call('reply.seal', {
          request_envelope: envelopeText,
          chunks: replyTexts.map((text, seq) => ({ seq, text })),
        });
        res.writeHead(200, { 'content-type': 'application/x-ndjson' });
        const lines = [JSON.stringify({ server_share: reply.server_share }), ...reply.chunks.map((c) => JSON.stringify(c))];
        for (const line of lines) {
          const half = Math.floor(line.length / 2);
          res.write(line.slice(0, half));
          await new Promise((r) => setImmediate(r));
          res.write(`${line.slice(half)}\n`);
        }
        res.end();
      } catch (err) {
        res.writeHead(400, { 'content-type': 'text/plain' }).end(String(err.message ?? err));
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/v1/kiv/chat/completions`,
    identity: engine.identity,
    opened,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
