#!/usr/bin/env node
// The local development gateway + confidential engine.
//
//   node tools/devserver/main.js [--port N] [--state-dir DIR] [--envelope-seed-file FILE]
//                                [--no-local-models] [--frame-delay-ms N] [--agent-teams] [--content-guard]
//                                [--metrics] [--pre-send-search]
//                                [--tls-cert PEM --tls-key PEM] [--releases-dir DIR]
//                                [--page-dir DIR]
//
// Prints "listening on http://127.0.0.1:PORT" once it accepts connections; ends on SIGINT,
// SIGTERM or when its standard input closes with --exit-with-stdin (what `make run` uses).
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';

import { DEFAULT_BASES } from './lib/engine/local-models.js';
import { publicKeyOfSeedHex, startDevServer } from './lib/server.js';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    'state-dir': { type: 'string' },
    'envelope-seed-file': { type: 'string' },
    'no-local-models': { type: 'boolean', default: false },
    'frame-delay-ms': { type: 'string', default: '25' },
    'exit-with-stdin': { type: 'boolean', default: false },
    'agent-teams': { type: 'boolean', default: false },
    metrics: { type: 'boolean', default: false },
    'pre-send-search': { type: 'boolean', default: false },
    'content-guard': { type: 'boolean', default: false },
    'tls-cert': { type: 'string' },
    'tls-key': { type: 'string' },
    'releases-dir': { type: 'string' },
    'page-dir': { type: 'string' },
  },
});

const log = (line) => process.stderr.write(`devserver: ${line}\n`);
let clientPublicKey;
if (values['envelope-seed-file']) {
  clientPublicKey = publicKeyOfSeedHex(readFileSync(values['envelope-seed-file'], 'utf8'));
} else {
  log('no --envelope-seed-file: envelope signatures are not checked');
}

const server = await startDevServer({
  port: Number(values.port),
  stateDir: values['state-dir'],
  clientPublicKey,
  localModels: values['no-local-models'] ? false : DEFAULT_BASES,
  frameDelayMs: Number(values['frame-delay-ms']),
  agentTeamsEnabled: values['agent-teams'],
  metricsIngestEnabled: values.metrics,
  preSendSearchModel: values['pre-send-search'],
  contentGuard: values['content-guard'],
  releasesDir: values['releases-dir'],
  pageDir: values['page-dir'],
  tls: values['tls-cert'] ? { cert: readFileSync(values['tls-cert']), key: readFileSync(values['tls-key']) } : undefined,
  log,
});
process.stdout.write(`listening on ${server.url}\n`);

let closing = false;
async function stop() {
  if (closing) return;
  closing = true;
  await server.close();
  process.exit(0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
if (values['exit-with-stdin']) {
  process.stdin.on('end', stop);
  process.stdin.resume();
}
