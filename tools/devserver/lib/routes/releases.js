// Client releases: the release manifest the page reads ("/api/client/update-manifest"), and the
// in-app updater's feed and artifacts ("/downloads/updater/latest.json", "/downloads/updater/<file>").
//
// They come from the folder given as `releasesDir` (main.js: --releases-dir): "manifest.json",
// "latest.json" and the artifact files a test puts there. Without that folder, or without a
// file in it, the manifest has no channels (no newer release) and the feed is a 404.
// The "cut" fault on an artifact sends <arg> bytes (default: half of it) under the full
// Content-Length and drops the connection: an interrupted download.
import { createReadStream, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { fail } from '../http.js';

const EMPTY_MANIFEST = { schema: 'quorvel-client-releases/v1', channels: {} };
const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;

function readJsonFile(dir, name) {
  if (!dir) return undefined;
  try {
    return JSON.parse(readFileSync(join(dir, name), 'utf8'));
  } catch (err) {
    if (err.code === 'ENOENT') return undefined;
    throw err;
  }
}

export function register(router, ctx) {
  const dir = () => ctx.releasesDir;

  router.get('/api/client/update-manifest', () => readJsonFile(dir(), 'manifest.json') ?? EMPTY_MANIFEST);

  router.get('/downloads/updater/latest.json', () => {
    const feed = readJsonFile(dir(), 'latest.json');
    if (!feed) fail(404, 'not_found');
    return feed;
  });

  router.get('/downloads/updater/:file', (req, res, { params, fault }) => {
    if (!dir() || !FILE_NAME.test(params.file)) fail(404, 'not_found');
    const path = join(dir(), params.file);
    let size;
    try {
      const stat = statSync(path);
      if (!stat.isFile()) fail(404, 'not_found');
      size = stat.size;
    } catch (err) {
      if (err.code === 'ENOENT') fail(404, 'not_found');
      throw err;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(size) });
    if (fault?.name === 'cut') {
      const sent = Math.min(size - 1, fault.arg ?? Math.floor(size / 2));
      const stream = createReadStream(path, { start: 0, end: Math.max(0, sent - 1) });
      stream.on('data', (chunk) => res.write(chunk));
      stream.on('end', () => res.destroy());
      return new Promise((resolve) => res.on('close', resolve));
    }
    return new Promise((resolve, reject) => {
      const stream = createReadStream(path);
      stream.on('error', reject);
      stream.pipe(res);
      res.on('close', resolve);
    });
  });
}
