#!/usr/bin/env node
// kiv-oracle: the engine's side of the KIV envelope protocol, on @noble/*.
//
//   node tools/kiv-oracle/main.js serve        line protocol on stdin/stdout (default)
//   node tools/kiv-oracle/main.js call OP      one call: params as JSON on stdin, result on stdout
//   node tools/kiv-oracle/main.js ops          list the operations
//
// Line protocol: each input line is one JSON object {"id": any, "op": "...", ...params};
// each output line answers one input line, in order:
//   {"id": ..., "ok": true, "result": {...}}   or   {"id": ..., "ok": false, "error": "text"}
// The oracle ends when its input ends.
import { createInterface } from 'node:readline';

import { createSession } from './lib/ops.js';

function answer(session, line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch (err) {
    return { id: null, ok: false, error: `bad request line: ${err.message}` };
  }
  const { id = null, op, ...params } = request;
  try {
    return { id, ok: true, result: session.call(op, params) };
  } catch (err) {
    return { id, ok: false, error: err instanceof Error ? err.message : String(err) };
  }
}

async function serve() {
  const session = createSession();
  const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
  for await (const line of lines) {
    if (line.trim() === '') continue;
    process.stdout.write(`${JSON.stringify(answer(session, line))}\n`);
  }
}

async function callOnce(op) {
  let input = '';
  for await (const chunk of process.stdin) input += chunk;
  const session = createSession();
  const result = session.call(op, input.trim() === '' ? {} : JSON.parse(input));
  process.stdout.write(`${JSON.stringify(result, null, 2)}\n`);
}

const [command = 'serve', arg] = process.argv.slice(2);
try {
  if (command === 'serve') await serve();
  else if (command === 'call' && arg) await callOnce(arg);
  else if (command === 'ops') console.log(createSession().ops.join('\n'));
  else {
    console.error('usage: main.js [serve | call OP | ops]');
    process.exitCode = 2;
  }
} catch (err) {
  console.error(`kiv-oracle: ${err instanceof Error ? err.message : err}`);
  process.exitCode = 1;
}
