// The redaction every outbound search query passes before it leaves the device: e-mail
// addresses, North American phone numbers, long digit runs (cards, accounts) and social
// security numbers are replaced by markers. Matches are whole words.

const EMAIL = /(?<![\w.%+-])[a-z0-9._%+-]+@(?:[a-z0-9-]+\.)+[a-z]{2,}(?![\w-])/gi;
const PHONE = /(?<![\w+])(?:\+?1[-.\s]?)?(?:\(\d{3}\)|\d{3})[-.\s]?\d{3}[-.\s]?\d{4}(?!\w)/g;
const LONG_NUMBER = /(?<!\w)(?:\d[ -]*){12,18}\d(?!\w)/g;
const SSN = /(?<!\w)\d{3}-\d{2}-\d{4}(?!\w)/g;

export function redact_search_text(text: string): string {
  return text
    .replace(EMAIL, '[redacted-email]')
    .replace(PHONE, '[redacted-phone]')
    .replace(LONG_NUMBER, '[redacted-number]')
    .replace(SSN, '[redacted-ssn]');
}
