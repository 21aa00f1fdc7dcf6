// A relay on 127.0.0.1 between a client and the development gateway that bends what it relays
// when a test asks it to: every request is passed on unchanged, except the next ones under an
// armed case's path, which the case (lib/cases.js) rewrites. Control:
//   POST /__tamper/arm {"case", "count"?}   the next `count` (default 1) requests the case takes
//   POST /__tamper/reset                    disarms everything
//   GET  /__tamper/log                      the cases applied so far, in order, and how often
//                                           the beacon was reached
// A case's answer may point the client at the beacon (`ctx.beaconUrl`, another port on the
// loopback address that only counts connections): a client that follows it gives itself away.
// The same operations are methods of the object `startTamperProxy` returns.
import http from 'node:http';
import net from 'node:net';
import { CASES, CHAT_PATH, CUT, caseNamed } from './cases.js';
import { createChainKeeper, isFrame, isHeader, parseLine } from './reply-lines.js';

const CUT_AFTER_MS = 300;
const HOP_HEADERS = new Set(['connection', 'keep-alive', 'transfer-encoding', 'content-length', 'host']);

function forwardHeaders(headers, upstreamHost, extra = {}) {
  const out = {};
  for (const [name, value] of Object.entries(headers)) {
    if (!HOP_HEADERS.has(name.toLowerCase())) out[name] = value;
  }
  out.host = upstreamHost;
  return { ...out, ...extra };
}

function responseHeaders(headers) {
  const out = {};
  for (const [name, value] of Object.entries(headers)) {
    if (!HOP_HEADERS.has(name.toLowerCase())) out[name] = value;
  }
  return out;
}

async function readBody(stream) {
  const parts = [];
  for await (const part of stream) parts.push(part);
  return Buffer.concat(parts);
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

/** A loopback port that counts connections and drops each one (http or https alike). */
function startBeacon() {
  const beacon = { connections: 0 };
  const server = net.createServer((socket) => {
    beacon.connections += 1;
    socket.destroy();
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      beacon.url = `http://127.0.0.1:${server.address().port}`;
      beacon.close = () => new Promise((done) => server.close(() => done()));
      resolve(beacon);
    }),
  );
}

/**
 * Starts the proxy in front of `upstream` (a base URL). `cases` is the table to arm from.
 * Resolves with {url, arm(name, count), reset(), log, close()}.
 */
export async function startTamperProxy({ upstream, cases = CASES, port = 0 } = {}) {
  const target = new URL(upstream);
  const armed = [];
  const log = [];
  const memory = {};
  const open = new Set();
  const beacon = await startBeacon();

  const arm = (name, count = 1) => {
    const kase = caseNamed(name, cases);
    armed.push({ kase, remaining: count });
  };
  const reset = () => armed.splice(0, armed.length);
  const take = (pathname) => {
    const index = armed.findIndex((a) => pathname.startsWith(a.kase.path));
    if (index < 0) return null;
    const entry = armed[index];
    entry.remaining -= 1;
    if (entry.remaining <= 0) armed.splice(index, 1);
    return entry.kase;
  };

  const upstreamRequest = (req, body) =>
    new Promise((resolve, reject) => {
      const out = http.request(
        {
          host: target.hostname,
          port: target.port,
          method: req.method,
          path: req.url,
          headers: forwardHeaders(req.headers, target.host),
        },
        resolve,
      );
      out.on('error', reject);
      out.end(body);
    });

  async function control(req, res, url) {
    if (req.method === 'POST' && url.pathname === '/__tamper/arm') {
      const body = JSON.parse((await readBody(req)).toString('utf8') || '{}');
      try {
        arm(body.case, body.count ?? 1);
      } catch (error) {
        return sendJson(res, 400, { error: error.message });
      }
      return sendJson(res, 200, { ok: true });
    }
    if (req.method === 'POST' && url.pathname === '/__tamper/reset') {
      reset();
      return sendJson(res, 200, { ok: true });
    }
    if (req.method === 'GET' && url.pathname === '/__tamper/log') {
      return sendJson(res, 200, { applied: log, beaconConnections: beacon.connections });
    }
    return sendJson(res, 404, { error: 'not_found' });
  }

  /** Relays a reply stream line by line through the case's rewriter. */
  async function bendStream(kase, answer, res) {
    res.writeHead(answer.statusCode, responseHeaders(answer.headers));
    const rewriter = kase.stream({ memory });
    const chain = kase.rechain ? createChainKeeper() : null;
    const frames = [];
    let frameIndex = 0;
    let stopped = false;
    const emit = (output) => {
      if (output === CUT) {
        // What was written still goes out and is given a moment to reach the client (a
        // browser drops what it holds of a body whose connection fails at once); then the
        // connection ends with no end of the body.
        stopped = true;
        const socket = res.socket;
        setTimeout(() => socket?.end(), CUT_AFTER_MS);
        return;
      }
      if (output && typeof output === 'object' && 'keepAlive' in output) {
        stopped = true;
        const timer = setInterval(() => {
          res.write(`${JSON.stringify({ kiv_stream: '1.0', type: 'status', phase: 'thinking' })}\n`);
        }, output.keepAlive);
        res.on('close', () => clearInterval(timer));
        return;
      }
      let line = output;
      if (typeof line === 'object') {
        if (chain && isHeader(line)) chain.header(line);
        if (chain && isFrame(line)) line = chain.frame(line);
        line = JSON.stringify(line);
      } else if (chain) {
        const parsed = parseLine(line);
        if (isHeader(parsed)) chain.header(parsed);
        if (isFrame(parsed)) line = JSON.stringify(chain.frame(parsed));
      }
      res.write(`${line}\n`);
    };
    const handle = (text) => {
      if (stopped) return;
      const parsed = parseLine(text);
      const info = { frameIndex: isFrame(parsed) ? frameIndex : -1 };
      if (isFrame(parsed)) {
        frames.push(parsed);
        frameIndex += 1;
      }
      for (const output of rewriter.line(parsed, text, info)) {
        if (stopped) break;
        emit(output);
      }
    };
    let rest = '';
    answer.setEncoding('utf8');
    for await (const piece of answer) {
      rest += piece;
      for (let at = rest.indexOf('\n'); at >= 0; at = rest.indexOf('\n')) {
        handle(rest.slice(0, at));
        rest = rest.slice(at + 1);
      }
      if (stopped) break;
    }
    if (!stopped && rest !== '') handle(rest);
    memory.previousFrames = frames;
    if (stopped) {
      answer.destroy();
      return;
    }
    for (const output of rewriter.end()) emit(output);
    if (!stopped) res.end();
  }

  async function relay(req, res, kase) {
    const body = await readBody(req);
    if (kase?.refuse) {
      // As a gateway that has stopped: the connection ends with no answer at all.
      req.socket.destroy();
      return;
    }
    if (kase?.respond) {
      const answer = await kase.respond({
        memory,
        beaconUrl: beacon.url,
        parseLine,
        request: { method: req.method, url: req.url, headers: req.headers, body },
        upstream: async () => {
          const got = await upstreamRequest(req, body);
          return { status: got.statusCode, headers: got.headers, body: await readBody(got) };
        },
      });
      const payload = Buffer.from(answer.body);
      res.writeHead(answer.status, { ...answer.headers, 'content-length': payload.length });
      res.end(payload);
      return;
    }
    const answer = await upstreamRequest(req, body);
    if (kase?.json) {
      const original = await readBody(answer);
      const bent = JSON.stringify(await kase.json(JSON.parse(original.toString('utf8')), { memory }));
      res.writeHead(answer.statusCode, { ...responseHeaders(answer.headers), 'content-length': Buffer.byteLength(bent) });
      res.end(bent);
      return;
    }
    if (kase?.stream) {
      await bendStream(kase, answer, res);
      return;
    }
    res.writeHead(answer.statusCode, responseHeaders(answer.headers));
    if (req.url.startsWith(CHAT_PATH) && answer.statusCode === 200) {
      // An unbent reply is remembered too, for a later row that splices from it.
      const parts = [];
      answer.on('data', (part) => parts.push(part));
      answer.on('end', () => {
        memory.previousFrames = Buffer.concat(parts).toString('utf8').split('\n').map(parseLine).filter(isFrame);
      });
    }
    answer.pipe(res);
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.startsWith('/__tamper/')) {
      control(req, res, url).catch((error) => sendJson(res, 500, { error: error.message }));
      return;
    }
    const kase = take(url.pathname);
    if (kase) log.push({ case: kase.name, path: url.pathname });
    relay(req, res, kase).catch((error) => {
      if (!res.headersSent) sendJson(res, 502, { error: 'tamper_proxy_upstream', message: error.message });
      else res.destroy();
    });
  });
  server.on('connection', (socket) => {
    open.add(socket);
    socket.on('close', () => open.delete(socket));
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    arm,
    reset,
    log,
    beaconConnections: () => beacon.connections,
    close: () =>
      new Promise((resolve) => {
        for (const socket of open) socket.destroy();
        server.close(() => beacon.close().then(resolve));
      }),
  };
}
