import { describe, expect, it } from 'vitest';
import { redact_search_text } from './redaction';

describe('redact_search_text', () => {
  it.each([
    ['e-mail', 'write to Ada.Lovelace+x@Example.CO.uk today', 'write to [redacted-email] today'],
    ['e-mail at the end', 'from bob_1%z@mail.example.org', 'from [redacted-email]'],
    ['not an e-mail without a dotted domain', 'user@localhost', 'user@localhost'],
    ['phone with +1 and dashes', 'call +1-415-555-0134 now', 'call [redacted-phone] now'],
    ['phone in parentheses', 'call (415) 555 0134', 'call [redacted-phone]'],
    ['phone without separators', 'call 4155550134', 'call [redacted-phone]'],
    ['phone with dots', '415.555.0134', '[redacted-phone]'],
    ['card with spaces', 'card 4111 1111 1111 1111 expired', 'card [redacted-number] expired'],
    ['card with hyphens', '4111-1111-1111-1111', '[redacted-number]'],
    ['16 digits joined', 'acct 4111111111111111', 'acct [redacted-number]'],
    ['19 digits', '1234567890123456789', '[redacted-number]'],
    ['20 digits stay', '12345678901234567890', '12345678901234567890'],
    ['12 digits stay', 'order 123456789012', 'order 123456789012'],
    ['ssn', 'ssn 078-05-1120 leaked', 'ssn [redacted-ssn] leaked'],
    ['digits inside a word stay', 'abc078-05-1120', 'abc078-05-1120'],
    ['years and prices stay', 'GDP 2026 was 1.5%', 'GDP 2026 was 1.5%'],
    [
      'e-mail and card together',
      'is a@b.io and 5500 0000 0000 0004 safe?',
      'is [redacted-email] and [redacted-number] safe?',
    ],
  ])('%s', (_name, input, expected) => {
    expect(redact_search_text(input)).toBe(expected);
  });
});
