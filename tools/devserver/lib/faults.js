// Per-request fault switches. A test names the fault for one request, in one of three
// ways (first match wins):
//   1. the request header "X-Devserver-Fault: <name>[:<arg>]";
//   2. the query parameter "devserverFault=<name>[:<arg>]";
//   3. a fault armed beforehand with POST /__devserver/faults {"fault", "path"?, "count"?}:
//      the next `count` (default 1) requests whose path starts with `path` take it, then it
//      is gone. GET /__devserver/faults lists what is armed and DELETE /__devserver/faults
//      disarms everything (the real-window harness does so before every test).
// The engine also honours a last user message "/fault <name>[:<arg>]", so a test driving
// the page's composer can reach it. Nothing here is a mode that outlives its requests.

/** Error replies any endpoint gives when its request names them. */
export const ERROR_FAULTS = {
  unauthorized: [401, { error: 'unauthorized' }],
  invalid_signature: [401, { error: 'invalid_signature' }],
  unknown_kid: [401, { error: 'unknown_kid' }],
  rate_limited: [429, { error: 'concurrent_limit', maxInFlight: 1 }],
  draining: [502, { error: 'session_draining' }],
  decrypt_failed: [400, { error: 'decrypt_failed' }],
  body_too_large: [413, { error: 'body_too_large' }],
  unhealthy: [503, { error: 'unhealthy' }],
  no_engine: [503, { error: 'no_engine' }],
  engine_timeout: [504, { error: 'engine_timeout' }],
  epoch_unknown: [409, { error: 'epoch_unknown' }],
  epoch_expired: [409, { error: 'epoch_expired' }],
  epoch_mismatch: [409, { error: 'epoch_mismatch' }],
  no_epoch: [404, { error: 'no_epoch' }],
  not_found: [404, { error: 'not_found' }],
  server_error: [500, { error: 'internal_error' }],
  // search quota refusals (orchestrator, admission)
  expert_quota_exceeded: [429, { error: 'expert_quota_exceeded', retryAfterMs: 3_600_000, quota: {} }],
  standard_search_not_allowed: [403, { error: 'standard_search_not_allowed', quota: {} }],
  research_quota_exceeded: [429, { error: 'research_quota_exceeded', retryAfterMs: 7_200_000, quota: { researchPackCredits: 0 } }],
  research_not_allowed: [403, { error: 'research_not_allowed', quota: {} }],
  // agent-team refusals of the consume call
  agent_teams_quota_exceeded: [429, { error: 'agent_teams_quota_exceeded' }],
  agent_teams_load_gate: [503, { error: 'agent_teams_load_gate' }],
};

/** Faults of the engine's reply stream (see lib/engine/reply-stream.js). */
export const STREAM_FAULTS = [
  'cut', // the connection is dropped after <arg> frames (default 2)
  'stall', // nothing more after <arg> frames (default 1); the connection stays open
  'epoch_rotation', // the engine rotates its epoch first; the request's epoch is refused (409)
  'malformed_line', // a line that is not JSON before the first frame
  'bad_chunk_tag', // frame <arg> (default 0) carries a flipped ciphertext byte, chained as sent
  'bad_transcript_signature', // the header signature does not verify
  'broken_chain', // frame <arg> (default 1) carries a wrong chain value
  'wrong_request_nonce', // the header answers another request
  'out_of_order', // the second frame's seq is skipped
  'after_final', // one more frame follows the final one
  'no_final', // the stream ends without a final frame
  'frame_before_header', // a frame arrives before the transcript header
  'single_json', // the reply is one JSON object {"server_share","chunks"} instead of a stream
  'empty', // the reply carries no text
  'no_result', // the search orchestrator's stream ends without its result line
  'length', // local model servers: the reply ends with finish reason "length"
  'thinking_only', // local model servers: the reply holds thinking and no answer
  'guard_blocked', // local model servers (Ollama style): an error line "guard_blocked"
];

/** Faults of the engine's trust evidence (see lib/engine/evidence.js). */
export const TRUST_FAULTS = [
  'bad_quote', // trust bundle: the development quote's tag is broken
  'evidence_epoch_mismatch', // trust bundle: the quote attests another X25519 key than offered
  'snp_evidence', // trust bundle: SEV-SNP evidence (report, no VCEK) instead of a mock quote
  'challenge_report_data', // challenge: the report carries other REPORT_DATA than the wrapper
  'challenge_nonce', // challenge: the reply echoes another nonce
  'challenge_other_epoch', // challenge: a live answer about other epoch keys than the bundle offers
  'other_engine_bundle', // trust bundle: the answer names another engine (otherwise unchanged)
  'foreign_signing_key', // trust bundle: an identity/signing key no attestation covers, signed by it
  'golden_mismatch', // golden digests: the engine's release lists another launch digest
  'gateway_unpublished', // platform attestation: a gateway build the binaries list does not name
  'platform_nonce', // platform attestation: another nonce is echoed
  'maintenance', // maintenance list: a cut-over whose hard phase ends at <arg> Unix seconds
];

const KNOWN = new Set([...Object.keys(ERROR_FAULTS), ...STREAM_FAULTS, ...TRUST_FAULTS]);

/** Parses "name[:arg]"; unknown names are an error so a typo never passes silently. */
export function parseFault(text) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const [name, arg] = text.trim().split(':', 2);
  if (!KNOWN.has(name)) throw new Error(`unknown fault ${name}`);
  const n = arg === undefined ? undefined : Number.parseInt(arg, 10);
  return { name, arg: Number.isFinite(n) ? n : undefined };
}

export function createFaultBoard() {
  const armed = [];
  return {
    arm({ fault, path = '/', count = 1 }) {
      const parsed = parseFault(fault);
      if (!parsed) throw new Error('fault missing');
      armed.push({ ...parsed, path, left: Math.max(1, Number(count) || 1) });
    },
    clear() {
      armed.length = 0;
    },
    /** What is armed and not yet taken, in arming order. */
    list() {
      return armed.map(({ name, arg, path, left }) => ({ fault: arg === undefined ? name : `${name}:${arg}`, path, left }));
    },
    /** The fault of a request (header, query, then an armed one, which is consumed). */
    take(req, url) {
      const fromHeader = parseFault(req.headers['x-devserver-fault']);
      if (fromHeader) return fromHeader;
      const fromQuery = parseFault(url.searchParams.get('devserverFault'));
      if (fromQuery) return fromQuery;
      const index = armed.findIndex((a) => url.pathname.startsWith(a.path));
      if (index < 0) return null;
      const entry = armed[index];
      entry.left -= 1;
      if (entry.left <= 0) armed.splice(index, 1);
      return { name: entry.name, arg: entry.arg };
    },
  };
}

/** A "/fault name[:arg]" command in a user message, or null. */
export function faultFromMessage(text) {
  const m = /^\/fault\s+(\S+)/.exec(typeof text === 'string' ? text.trim() : '');
  return m ? parseFault(m[1]) : null;
}
