// Request and reply helpers shared by the route modules: JSON bodies, error bodies, CORS.
const MAX_BODY_BYTES = 64 * 1024 * 1024;

export class HttpError extends Error {
  constructor(status, body) {
    super(typeof body?.error === 'string' ? body.error : `HTTP ${status}`);
    this.status = status;
    this.body = body;
  }
}

/** Throws an HttpError that the server turns into `status` with a JSON body {"error": code, ...extra}. */
export function fail(status, code, extra = {}) {
  throw new HttpError(status, { error: code, ...extra });
}

export async function readBody(req) {
  const parts = [];
  let size = 0;
  for await (const part of req) {
    size += part.length;
    if (size > MAX_BODY_BYTES) fail(413, 'body_too_large');
    parts.push(part);
  }
  return Buffer.concat(parts).toString('utf8');
}

/** The request body as a JSON object; an empty body is {}; anything else is 400 invalid_request. */
export async function readJson(req) {
  const text = await readBody(req);
  if (text.trim() === '') return {};
  try {
    const value = JSON.parse(text);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch {
    // answered below
  }
  fail(400, 'invalid_request', { message: 'body is not a JSON object' });
}

export function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store', ...headers });
  res.end(text);
}

export function sendText(res, status, text, contentType = 'text/plain') {
  res.writeHead(status, { 'Content-Type': contentType, 'Cache-Control': 'no-store' });
  res.end(text);
}

/** CORS for the page's own fetches: the request's origin echoed (credentials are included). */
export function corsHeaders(req) {
  const origin = req.headers.origin;
  if (!origin) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Credentials': 'true',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers':
      req.headers['access-control-request-headers'] ??
      'Authorization, Content-Type, Accept, X-CSRF-Token, X-Quorvel-Gateway-Version, X-Quorvel-Platform-Version, X-Quorvel-Client-Version, X-Quorvel-Client-Build, X-Quorvel-Client-Revision, X-Quorvel-Client, X-Quorvel-Client-Origin',
    'Access-Control-Expose-Headers':
      'X-Skill-Detail-Quota-Limit, X-Skill-Detail-Quota-Used, X-Skill-Detail-Quota-Remaining',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

export const PAGE_SESSION_COOKIE = 'quorvel_page_session';

/** True for a request the browser marks as coming from a page of this server's own origin. */
export function fromOwnPage(req) {
  return req.headers['sec-fetch-site'] === 'same-origin';
}

/**
 * The bearer token of a request, or null. The hosted page served by this server keeps no token
 * itself (a session cookie holds it); that cookie counts only on requests from the page's own
 * origin, never on cross-site ones.
 */
export function bearerToken(req) {
  const header = req.headers.authorization;
  if (typeof header === 'string') {
    const m = /^Bearer\s+(\S+)\s*$/i.exec(header);
    return m ? m[1] : null;
  }
  if (!fromOwnPage(req)) return null;
  const cookie = (req.headers.cookie ?? '')
    .split(';')
    .map((part) => part.trim())
    .find((part) => part.startsWith(`${PAGE_SESSION_COOKIE}=`));
  return cookie ? cookie.slice(PAGE_SESSION_COOKIE.length + 1) : null;
}

/** Gives the hosted page its session cookie (requests from the page's own origin only). */
export function setPageSessionCookie(req, res, accessToken) {
  if (!fromOwnPage(req)) return;
  const value = accessToken ? `${accessToken}; Max-Age=3600` : '; Max-Age=0';
  res.setHeader('Set-Cookie', `${PAGE_SESSION_COOKIE}=${value}; Path=/; HttpOnly; SameSite=Strict`);
}
