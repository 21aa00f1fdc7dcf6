// The gateway's page fetch for the page's "fetch_url" tool: http(s) only, ports 80/443 (any
// port for loopback when the server was started with fetchAllowPrivate, as tests do), every
// hop's name resolved and refused when any address is not public, redirects followed by hand
// (at most 5), a byte limit while reading, and HTML turned into plain text.
import { lookup } from 'node:dns/promises';
import { BlockList, isIP } from 'node:net';

const MAX_BYTES = 2 * 1024 * 1024;
const MAX_TEXT = 24000;
const TIMEOUT_MS = 10000;

const special = new BlockList();
for (const [prefix, bits] of [
  ['0.0.0.0', 8], ['10.0.0.0', 8], ['100.64.0.0', 10], ['127.0.0.0', 8], ['169.254.0.0', 16],
  ['172.16.0.0', 12], ['192.0.0.0', 24], ['192.168.0.0', 16], ['198.18.0.0', 15], ['224.0.0.0', 4], ['240.0.0.0', 4],
]) special.addSubnet(prefix, bits, 'ipv4');
for (const [prefix, bits] of [['::', 96], ['::ffff:0:0', 96], ['64:ff9b::', 96], ['fc00::', 7], ['fe80::', 10], ['fec0::', 10], ['ff00::', 8], ['2002::', 16]])
  special.addSubnet(prefix, bits, 'ipv6');

export function isSpecialAddress(address) {
  const family = isIP(address);
  if (family === 0) return true;
  return special.check(address, family === 4 ? 'ipv4' : 'ipv6');
}

export function htmlToText(html, max = MAX_TEXT) {
  const text = html
    .replace(/<(script|style|noscript)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<!--[\s\S]*?-->/g, ' ')
    .replace(/<br\s*\/?>|<\/(p|div)\s*>/gi, '\n')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/gi, ' ').replace(/&lt;/gi, '<').replace(/&gt;/gi, '>').replace(/&quot;/gi, '"').replace(/&#39;/gi, "'").replace(/&amp;/gi, '&')
    .replace(/\s+/g, ' ')
    .trim();
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}

async function checkTarget(text, allowPrivate) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password) return null;
  const host = url.hostname.replace(/^\[|\]$/g, '');
  const addresses = isIP(host) ? [host] : (await lookup(host, { all: true }).catch(() => [])).map((a) => a.address);
  if (addresses.length === 0) return null;
  const loopbackOnly = addresses.every((a) => a === '::1' || a.startsWith('127.'));
  if (allowPrivate && loopbackOnly) return url;
  const port = url.port ? Number(url.port) : url.protocol === 'https:' ? 443 : 80;
  if (port !== 80 && port !== 443) return null;
  if (addresses.some(isSpecialAddress)) return null;
  return url;
}

/** {ok, error, contentType, text, bytesBase64, fileName} as the page reads it. */
export async function fetchPage(target, { allowPrivate = false } = {}) {
  let current = target;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  try {
    for (let hop = 0; hop <= 5; hop += 1) {
      const url = await checkTarget(current, allowPrivate);
      if (!url) return { ok: false, error: 'url_not_allowed' };
      const response = await fetch(url, { redirect: 'manual', signal: controller.signal, headers: { Accept: '*/*' } });
      if (response.status >= 300 && response.status <= 399) {
        const location = response.headers.get('location');
        await response.body?.cancel();
        if (!location) return { ok: false, error: 'fetch_failed' };
        current = new URL(location, url).toString();
        continue;
      }
      if (!response.ok) {
        await response.body?.cancel();
        return { ok: false, error: `http_${response.status}` };
      }
      const chunks = [];
      let total = 0;
      for await (const chunk of response.body ?? []) {
        total += chunk.length;
        if (total > MAX_BYTES) return { ok: false, error: 'response_too_large' };
        chunks.push(chunk);
      }
      const bytes = Buffer.concat(chunks);
      const contentType = (response.headers.get('content-type') ?? '').split(';')[0].trim();
      const segments = url.pathname.split('/').filter(Boolean);
      const fileName = segments.length ? decodeURIComponent(segments[segments.length - 1]) : 'fetched';
      const lower = contentType.toLowerCase();
      if (lower.includes('html') || lower.startsWith('text/') || bytes.toString('utf8').trimStart().startsWith('<')) {
        const raw = bytes.toString('utf8');
        const text = lower.startsWith('text/') && !lower.includes('html') ? raw.slice(0, MAX_TEXT) : htmlToText(raw);
        return { ok: true, contentType, text, fileName };
      }
      return { ok: true, contentType, bytesBase64: bytes.toString('base64'), fileName };
    }
    return { ok: false, error: 'fetch_failed' };
  } catch {
    return { ok: false, error: 'fetch_failed' };
  } finally {
    clearTimeout(timer);
  }
}
