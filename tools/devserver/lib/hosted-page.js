// The hosted web page, served from the same origin as the gateway for tests that run the page
// without the desktop host: a built page folder (`pageDir`) whose files answer GET and HEAD
// requests that no gateway route takes; a path without a file extension gets index.html (the
// page routes it itself). Nothing outside the folder is ever read.
import { createReadStream, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
};

function fileIn(root, pathname) {
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const candidate = resolve(root, `.${decoded}`);
  if (candidate !== root && !candidate.startsWith(root + sep)) return null;
  try {
    if (statSync(candidate).isFile()) return candidate;
  } catch {
    // no such file
  }
  return extname(decoded) === '' ? join(root, 'index.html') : null;
}

/** Answers a page request and returns true, or returns false when it is not one. */
export function serveHostedPage(pageDir, req, res, pathname) {
  if (!pageDir || (req.method !== 'GET' && req.method !== 'HEAD')) return false;
  const file = fileIn(resolve(pageDir), pathname);
  if (!file) return false;
  res.writeHead(200, {
    'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
  });
  if (req.method === 'HEAD') res.end();
  else createReadStream(file).pipe(res);
  return true;
}
