// The sign-in request wrapper and the reader of its answers.
import { AuthRequestError, authErrorCodeFromBody, serverMessageFromBody } from './authRequestError';
import { describeRequestFailure, gatewayReachabilityHint } from './requestFailure';
import { sessionRequestHeaders } from './sessionRequest';

export async function signInFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const { method, headers } = await sessionRequestHeaders(init);
  try {
    return await fetch(url, { ...init, method, headers, credentials: 'include' });
  } catch (error) {
    throw new Error(`${describeRequestFailure('Sign-in', error)} ${gatewayReachabilityHint()}`);
  }
}

export async function readAuthResponse<T = unknown>(response: Response): Promise<T> {
  const text = await response.text();
  let body: unknown = undefined;
  if (text.trim()) {
    try {
      body = JSON.parse(text);
    } catch {
      throw new Error(text.slice(0, 200));
    }
  }
  if (response.status < 200 || response.status > 299) {
    const object =
      typeof body === 'object' && body !== null && !Array.isArray(body) ? body : undefined;
    let code = authErrorCodeFromBody(object, `HTTP ${response.status}`);
    const serverMessage = serverMessageFromBody(object);
    if (code === 'register_failed' && serverMessage) code = serverMessage;
    const userId =
      object && typeof (object as { userId?: unknown }).userId === 'string'
        ? (object as { userId: string }).userId
        : undefined;
    throw new AuthRequestError(code, response.status, userId, serverMessage);
  }
  if (body === undefined) throw new Error(`HTTP ${response.status}: empty response`);
  return body as T;
}
