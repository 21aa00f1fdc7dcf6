// What a client's user must end up with after a row of the case table, checked the same way by
// every suite that drives a client through the proxy. A suite gathers what it saw of the reply:
//   {body, notVerifiedMark, unverifiedPartialMark, stored, alerts, menuTranscript?}
// (the reply's shown text, whether the two verification marks are there, its stored content, the
// texts of the alerts shown and, when the suite opened the reply's menu, the transcript state the
// menu shows: "complete", "unsigned", "failed" or null) and asks for the problems with it; none
// means the case holds.

export const NOT_VERIFIED_TEXT = 'The reply did not pass verification and was discarded.';
export const DROPPED_TEXT = 'The connection dropped before the reply finished';
export const UNREACHABLE_TEXT = 'Could not reach the gateway';
export const GATEWAY_ERROR_TEXT = 'The gateway answered with an error (HTTP 500): ';
const ERROR_PREFIX = '**Error** — ';
// Words that belong to the diagnostics, or that blame the user's network, never to this screen.
const TECHNICAL = /internet|VPN|chain|aead|gateway=|bearerToken|base64|server_share|finish_reason/i;

function common(seen) {
  const problems = [];
  if (seen.beaconConnections > 0) problems.push(`the beacon was reached ${seen.beaconConnections} times`);
  for (const alert of seen.alerts) {
    if (TECHNICAL.test(alert)) problems.push(`an alert speaks the wire's language: ${alert}`);
  }
  if (/truncationReason|outputTruncated/.test(seen.stored)) problems.push('stored as a cut-off reply');
  if (/Generation stopped: the model hit its output token limit/.test(seen.body)) {
    problems.push('shown with the output-limit notice');
  }
  return problems;
}

function menuSays(seen, expected) {
  if (seen.menuTranscript === undefined || seen.menuTranscript === expected) return [];
  return [`the reply's menu says the transcript is ${seen.menuTranscript}, not ${expected}`];
}

function failed(seen, message, partial, menu = 'failed') {
  const problems = common(seen);
  // A reply cut before any text is an ordinary error; one that opened text did not verify, or
  // lost its connection first.
  if (partial || message === NOT_VERIFIED_TEXT) problems.push(...menuSays(seen, menu));
  if (menu !== 'failed' && [seen.body, ...seen.alerts].some((text) => text.includes('verification'))) {
    problems.push('a network fault is called a failed check');
  }
  if (!seen.body.includes(message)) problems.push(`shown text lacks "${message}": ${seen.body.slice(0, 200)}`);
  if (!seen.stored.startsWith(`${ERROR_PREFIX}${message}`)) problems.push(`stored as ${seen.stored.slice(0, 200)}`);
  const kept = seen.stored.includes('"unverifiedText"');
  if (partial && !(seen.unverifiedPartialMark && kept)) problems.push('the opened text is not kept under its mark');
  if (!partial && (seen.unverifiedPartialMark || kept)) problems.push('an opened text is kept though none was opened');
  return problems;
}

/** The problems with what the user ended up with after `row`; empty when it holds. */
export function problemsAfter(row, seen) {
  switch (row.expect.reply) {
    case 'withdrawn':
      return failed(seen, NOT_VERIFIED_TEXT, row.expect.partial);
    case 'dropped':
      return failed(seen, DROPPED_TEXT, row.expect.partial, 'interrupted');
    case 'unreachable': {
      const problems = failed(seen, UNREACHABLE_TEXT, false, 'none');
      if ([seen.body, ...seen.alerts].some((text) => text.includes('verification'))) {
        problems.push('a network fault is called a failed check');
      }
      return problems;
    }
    case 'plain_error': {
      const problems = failed(seen, GATEWAY_ERROR_TEXT, false, 'none');
      // The app's own error label may be emphasised; nothing the gateway sent is drawn.
      const drawn = (seen.drawn ?? []).filter((el) => !(el.tag === 'STRONG' && /^(Error|错误)$/.test(el.text)));
      if (drawn.length > 0) problems.push(`the gateway's body is drawn: ${JSON.stringify(drawn)}`);
      if (seen.drawn === undefined) problems.push('the suite did not gather what the reply draws');
      if (!seen.body.includes('Reply verified by the engine The answer is 42')) {
        problems.push(`the plain cause is not shown: ${seen.body.slice(0, 200)}`);
      }
      if (/gateway=|bearerToken/.test(seen.stored)) problems.push('stored with the diagnostics');
      return problems;
    }
    case 'timed_out':
      return failed(seen, 'No new tokens for', row.expect.partial);
    case 'not_verified': {
      const problems = common(seen);
      if (!seen.notVerifiedMark) problems.push('no "Not verified by the engine" mark');
      if (seen.stored.startsWith('**Error**')) problems.push(`stored as an error: ${seen.stored.slice(0, 200)}`);
      if (!seen.stored.includes('"notVerifiedByEngine":true')) problems.push('stored without the mark');
      problems.push(...menuSays(seen, 'unsigned'));
      return problems;
    }
    default:
      return [`unknown expectation ${JSON.stringify(row.expect)}`];
  }
}

/** Whether the suites leave the row's alerts open, for the next good reply to clear. */
export function isNetworkFault(row) {
  return row.expect.reply === 'dropped' || row.expect.reply === 'unreachable';
}

/** The problems with the ordinary reply that must follow a bent one. */
export function problemsWithGoodReply(seen) {
  const problems = [];
  for (const text of seen.banners ?? []) {
    if (/Load failed|unreachable|Could not reach|无法连接/i.test(text)) problems.push(`a banner stays: ${text}`);
  }
  if (seen.body.trim() === '') problems.push('the next reply is empty');
  if (seen.stored.startsWith('**Error**')) problems.push(`the next reply failed: ${seen.stored.slice(0, 200)}`);
  if (seen.notVerifiedMark || seen.unverifiedPartialMark) problems.push('the next reply carries a verification mark');
  if (seen.alerts.length > 0) problems.push(`the next reply raised alerts: ${seen.alerts.join(' | ')}`);
  problems.push(...menuSays(seen, 'complete'));
  return problems;
}
