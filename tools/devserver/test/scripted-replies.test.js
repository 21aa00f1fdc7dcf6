import assert from 'node:assert/strict';
import { test } from 'node:test';
import { requestedTool, scriptedDeltas } from '../lib/engine/scripted-replies.js';

const tools = ['web_search', 'mcp__s1__echo', 'mcp__s2__echo', 'mcp__s2__get_sum'].map((name) => ({
  type: 'function',
  function: { name, parameters: {} },
}));

test('a line "call NAME {args}" picks a tool of the request', () => {
  const cases = [
    ['call mcp__s2__echo {"message":"hi"}', { name: 'mcp__s2__echo', args: { message: 'hi' } }],
    ['Please.\ncall echo {"message":"a b"}\nthanks', { name: 'mcp__s1__echo', args: { message: 'a b' } }],
    ['call get_sum', { name: 'mcp__s2__get_sum', args: {} }],
    ['call get_sum {broken', null],
    ['call get_sum {broken}', { name: 'mcp__s2__get_sum', args: {} }],
    ['call missing {}', null],
    ["- When the user asks, call that connector's tool.", null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(requestedTool(text, tools), expected, text);
  assert.equal(requestedTool('call echo', undefined), null);
});

test('the named call streams as a tool call in two pieces', () => {
  const deltas = [...scriptedDeltas({ messages: [{ role: 'user', content: 'call echo {"message":"x"}' }], tools })];
  const args = deltas.flatMap((d) => d.tool_calls ?? []).map((c) => c.function.arguments).join('');
  assert.equal(deltas[0].tool_calls[0].function.name, 'mcp__s1__echo');
  assert.deepEqual(JSON.parse(args), { message: 'x' });
  assert.equal(deltas.at(-1).finish_reason, 'tool_calls');
});
