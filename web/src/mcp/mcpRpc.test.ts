import { describe, expect, it } from 'vitest';
import { buildToolEntries, formatToolResult, parseMcpHttpReply, unwrapRpcResult } from './mcpRpc';

describe('parseMcpHttpReply', () => {
  it('takes the reply out of an event stream whose last event is a notification', () => {
    const body = [
      'event: message',
      'data: {"jsonrpc":"2.0","id":4,"result":{"ok":true}}',
      '',
      'event: message',
      'data: {"jsonrpc":"2.0","method":"notifications/progress","params":{}}',
      '',
      'data: [DONE]',
      '',
    ].join('\n');
    expect(parseMcpHttpReply('Text/Event-Stream; charset=utf-8', body)).toEqual({
      jsonrpc: '2.0',
      id: 4,
      result: { ok: true },
    });
  });

  it.each([
    [
      'data lines of one event are joined',
      'text/event-stream',
      'data: {"a":\ndata: 1}\n\n',
      { a: 1 },
    ],
    [
      'no reply: the last message',
      'text/event-stream',
      'data: {"m":1}\n\ndata: {"m":2}\n\n',
      { m: 2 },
    ],
    ['nothing parsed', 'text/event-stream', 'event: ping\n\n', null],
    [
      'recognised by its first line',
      'application/json',
      'data: {"id":1,"result":2}',
      { id: 1, result: 2 },
    ],
    ['plain JSON', 'application/json', ' {"id":1,"result":null} ', { id: 1, result: null }],
  ])('%s', (_name, type, body, expected) => {
    expect(parseMcpHttpReply(type, body)).toEqual(expected);
  });

  it('fails on an event that is not JSON', () => {
    expect(() => parseMcpHttpReply('text/event-stream', 'data: {nope\n\n')).toThrow();
  });
});

describe('unwrapRpcResult', () => {
  it.each([
    ['not an object', 'text', 'mcp_rpc_empty'],
    ['null', null, 'mcp_rpc_empty'],
    ['error with message', { error: { message: 'Unknown tool' } }, 'Unknown tool'],
    ['error without message', { error: { code: 1 } }, 'mcp_rpc_error'],
    ['no result', { id: 1 }, 'mcp_rpc_no_result'],
  ])('%s', (_name, reply, code) => {
    expect(() => unwrapRpcResult(reply)).toThrow(code);
  });
  it('returns the result', () => expect(unwrapRpcResult({ result: 0 })).toBe(0));
});

describe('formatToolResult', () => {
  it.each([
    ['null', null, 'null'],
    ['a number', 3, '3'],
    [
      'text and other parts',
      {
        content: [
          { type: 'text', text: 'a' },
          'x',
          { type: 'image', data: 'AA' },
          { type: 'text', text: '' },
        ],
      },
      'a\n{"type":"image","data":"AA"}',
    ],
    ['content not a list', { content: 'x' }, '{"content":"x"}'],
    [
      'an error result',
      { isError: true, content: [{ type: 'text', text: 'boom' }] },
      '{"error":"mcp_tool_error","detail":"boom"}',
    ],
  ])('%s', (_name, result, expected) => {
    expect(formatToolResult(result)).toBe(expected);
  });

  it('cuts a text past 16,000 characters', () => {
    const text = 'x'.repeat(16_001);
    expect(formatToolResult({ content: [{ type: 'text', text }] })).toBe(
      'x'.repeat(16_000) + '\n…[truncated]',
    );
    expect(
      formatToolResult({ content: [{ type: 'text', text: 'y'.repeat(16_000) }] }),
    ).toHaveLength(16_000);
  });
});

describe('buildToolEntries', () => {
  const result = {
    tools: [
      {
        name: ' echo ',
        description: '  ',
        inputSchema: 'bad',
        annotations: { readOnlyHint: true },
      },
      { name: '  ' },
      { name: 'add', inputSchema: [1] },
    ],
    nextCursor: 'page-2',
  };
  it('over HTTP a schema that is not an object becomes the default', () => {
    const entries = buildToolEntries(result, 's1', 'S', 'http');
    expect(entries.map((e) => [e.name, e.description, e.inputSchema, e.annotations])).toEqual([
      [
        'echo',
        'echo',
        { type: 'object', properties: {} },
        { readOnlyHint: true, destructiveHint: false },
      ],
      [
        'add',
        'add',
        { type: 'object', properties: {} },
        { readOnlyHint: false, destructiveHint: false },
      ],
    ]);
  });
  it('over stdio any schema but null is kept', () => {
    expect(buildToolEntries(result, 's1', 'S', 'stdio').map((e) => e.inputSchema)).toEqual([
      'bad',
      [1],
    ]);
  });
});
