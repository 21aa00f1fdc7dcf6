// Security events of the trust checks in the diagnostics record, with the fields that could carry
// a secret or personal data redacted and long texts cut.
import { logDiagnostic } from './diagnosticsLog';

const REDACTED_NAME_PARTS = [
  'password',
  'passwd',
  'authorization',
  'cookie',
  'secret',
  'private_key',
  'privatekey',
  'key_pem',
  'keypem',
  'api_key',
  'apikey',
  'token',
  'prompt',
  'body',
  'envelope',
  'quote',
  'cert_pem',
  'certpem',
  'certificate_pem',
  'certificatepem',
  'email',
  'phone',
];
const SECURITY_TEXT_MAX_CHARS = 240;

export function redactSecurityFields(fields: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(fields)) {
    if (value === undefined) continue;
    const lower = name.toLowerCase();
    if (REDACTED_NAME_PARTS.some((part) => lower.includes(part))) out[name] = '[redacted]';
    else if (typeof value === 'string') out[name] = value.slice(0, SECURITY_TEXT_MAX_CHARS);
    else out[name] = value;
  }
  return out;
}

export function logSecurityEvent(event: string, fields: Record<string, unknown>): void {
  let detail: string | undefined;
  try {
    detail = JSON.stringify(redactSecurityFields(fields));
  } catch {
    detail = undefined;
  }
  logDiagnostic('info', `security.${event}`, detail);
}
