// Reading and rewriting the lines of a confidential reply stream as a relay in the middle
// could: what kind each line is, and a chain keeper that recomputes the (unkeyed) hash chain
// of every frame it passes, so a bent frame still carries a chain value that holds.
import { headerSignedBytes, nextChain } from '../../devserver/lib/engine/transcript.js';
import { sha256 } from '@noble/hashes/sha2.js';

/** The JSON object of a line, or null. */
export function parseLine(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

export function isHeader(line) {
  return typeof line?.kiv_transcript === 'string' && typeof line.sig === 'string';
}

export function isFrame(line) {
  return line?.kiv_stream === '1.0' && typeof line.seq === 'number' && typeof line.ciphertext === 'string';
}

export function isShare(line) {
  return line?.kiv_stream === '1.0' && typeof line.server_share === 'string';
}

export const b64u = {
  encode: (bytes) => Buffer.from(bytes).toString('base64url'),
  decode: (text) => new Uint8Array(Buffer.from(text, 'base64url')),
};

/** Keeps the frame chain from the header on; `frame` gives the frame with its chain recomputed. */
export function createChainKeeper() {
  let chain = null;
  return {
    header(line) {
      chain = sha256(headerSignedBytes(line));
    },
    frame(line) {
      if (chain === null) return line;
      chain = nextChain(chain, line.seq, line.final === true, b64u.decode(line.ciphertext));
      return { ...line, chain: b64u.encode(chain) };
    },
  };
}
