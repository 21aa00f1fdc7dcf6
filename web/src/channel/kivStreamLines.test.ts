import { describe, expect, it } from 'vitest';
import {
  classifyKivLine,
  finishReasonFromDetail,
  isKivNdjsonResponse,
  parseKivStreamLine,
} from './kivStreamLines';

const header = {
  kiv_transcript: '1.0',
  sig: 's',
  request_nonce: 'n',
  engine_id: 'e',
  epoch_id: 'p',
  content_alg: 'c',
};

describe('stream line kinds', () => {
  it.each([
    ['header, no kiv_stream needed', header, { header }],
    [
      'header wins over a frame',
      { ...header, kiv_stream: '1.0', seq: 0, ciphertext: 'x' },
      { header },
    ],
    [
      'trailer',
      { kiv_stream: '1.0', type: 'trailer', usage_report: 'u' },
      { line: { kind: 'trailer', usage_report: 'u' } },
    ],
    [
      'status',
      { kiv_stream: '1.0', type: 'status', phase: 'thinking', detail: 'd', mode: 7 },
      { line: { kind: 'status', phase: 'thinking', detail: 'd' } },
    ],
    [
      'server share',
      { kiv_stream: '1.0', server_share: 'ss' },
      { line: { kind: 'server_share', server_share: 'ss' } },
    ],
    [
      'frame',
      { kiv_stream: '1.0', seq: 2, ciphertext: 'c', final: true, chain: 'h' },
      { line: { kind: 'frame', seq: 2, ciphertext: 'c', final: true, chain: 'h' } },
    ],
    [
      'frame, final only when true',
      { kiv_stream: '1.0', seq: 0, ciphertext: 'c', final: 'yes' },
      { line: { kind: 'frame', seq: 0, ciphertext: 'c', final: false } },
    ],
    ['wrong version', { kiv_stream: '1', server_share: 'ss' }, null],
    ['header with a missing field', { ...header, content_alg: undefined }, null],
    ['no kind', { kiv_stream: '1.0', type: 'other' }, null],
    ['array', [1], null],
  ])('%s', (_name, value, expected) => {
    expect(classifyKivLine(`  ${JSON.stringify(value)}\r`)).toEqual(expected);
  });

  it.each(['', '   ', 'not json', '{"kiv_stream":'])('ignores %j', (line) => {
    expect(parseKivStreamLine(line)).toBeNull();
  });
});

describe('stream or single JSON', () => {
  it.each([
    ['stream content type', 'application/kiv+json-stream; charset=utf-8', '{"chunks":[]}', true],
    [
      'empty type, kiv_stream in the first chunk',
      '',
      '{"kiv_stream":"1.0","server_share":"x"}',
      true,
    ],
    [
      'single JSON object under application/json',
      'application/json',
      '{"server_share":"x","chunks":["a"]}',
      false,
    ],
    ['single JSON even without a type', null, '{"chunks":[]}\n', false],
    ['application/json otherwise', 'application/json', 'garbage', false],
    ['application/json with ndjson', 'application/json+ndjson', 'garbage', true],
    ['no content type', null, 'garbage', true],
    ['x-ndjson', 'application/x-ndjson', '', true],
    ['text/plain', 'text/plain', 'garbage', false],
  ])('%s', (_name, contentType, first, stream) => {
    expect(isKivNdjsonResponse(contentType, first)).toBe(stream);
  });
});

describe('finish reason from a status detail', () => {
  it.each([
    ['finish_reason=length', 'length'],
    ['  Done_Reason: stop  ', 'stop'],
    ['empty_completion: max_tokens', 'max_tokens'],
    ['empty_completion:', undefined],
    ['LENGTH', 'length'],
    ['content_filter', 'content_filter'],
    ['something else', undefined],
  ])('%j gives %j', (detail, reason) => {
    expect(finishReasonFromDetail(detail)).toBe(reason);
  });
});
