// The error of a sign-in request and the error code of a gateway answer's body. The texts the
// sign-in pages show for a code are in authErrors.

export class AuthRequestError extends Error {
  readonly status: number;
  readonly userId?: string;
  readonly serverMessage?: string;

  constructor(code: string, status: number, userId?: string, serverMessage?: string) {
    super(code);
    this.name = 'AuthRequestError';
    this.status = status;
    if (userId !== undefined) this.userId = userId;
    if (serverMessage !== undefined) this.serverMessage = serverMessage;
  }
}

function nonBlank(value: unknown): string | null {
  return typeof value === 'string' && value.trim() ? value.trim() : null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function authErrorCodeFromBody(body: unknown, fallback: string): string {
  if (!isRecord(body)) return fallback;
  const error = body.error;
  const direct = nonBlank(error);
  if (direct) return direct;
  if (isRecord(error)) {
    const nested = nonBlank(error.code) ?? nonBlank(error.message);
    if (nested) return nested;
  }
  return nonBlank(body.message) ?? fallback;
}

/** The server's own message of an error body, when it sent one. */
export function serverMessageFromBody(body: unknown): string | undefined {
  if (!isRecord(body)) return undefined;
  const direct = nonBlank(body.message);
  if (direct) return direct;
  if (isRecord(body.error)) return nonBlank(body.error.message) ?? undefined;
  return undefined;
}
