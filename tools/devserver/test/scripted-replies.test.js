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

test('the tool steps of a user text run one per round, in the order of its lines', () => {
  const offered = [...tools, { type: 'function', function: { name: 'fetch_url', parameters: {} } }];
  const user = { role: 'user', content: 'Guidance first.\n\n---\n\nsearch: tides at [redacted-email]\nfetch: http://127.0.0.1:9/page\ncall get_sum {"a":1}' };
  const round = (name) => [
    { role: 'assistant', content: '', tool_calls: [{ id: name, type: 'function', function: { name, arguments: '{}' } }] },
    { role: 'tool', tool_call_id: name, content: 'ok' },
  ];
  const called = (messages) => {
    const deltas = [...scriptedDeltas({ messages, tools: offered })];
    const call = deltas[0].tool_calls?.[0];
    if (!call) return deltas.map((d) => d.content ?? '').join('');
    return [call.function.name, JSON.parse(deltas.flatMap((d) => d.tool_calls ?? []).map((c) => c.function.arguments).join(''))];
  };
  assert.deepEqual(called([user]), ['web_search', { query: 'tides at [redacted-email]' }]);
  assert.deepEqual(called([user, ...round('web_search')]), ['fetch_url', { url: 'http://127.0.0.1:9/page' }]);
  assert.deepEqual(called([user, ...round('web_search'), ...round('fetch_url')]), ['mcp__s2__get_sum', { a: 1 }]);
  assert.match(called([user, ...round('web_search'), ...round('fetch_url'), ...round('get_sum')]), /received the tool result: ok/);
});

test('an agent team gets a plan, worker notes (each research worker searches first) and a synthesis', () => {
  const text = (payload, conversation_id) => [...scriptedDeltas(payload, { conversation_id })].map((d) => d.content ?? '').join('');
  const plan = JSON.parse(text({ messages: [{ role: 'user', content: 'Decompose…\n\nUser request:\nCompare Postgres and MySQL' }] }, 'agent-teams:c1:plan'));
  assert.deepEqual(plan.workers.map((w) => w.role), ['research', 'research', 'critique']);
  assert.match(plan.workers[0].brief, /Compare Postgres and MySQL/);

  const brief = { role: 'user', content: 'Task brief:\nFind sources on X\n\nComplete your slice of the work in under 2048 tokens.' };
  const searchTools = [{ type: 'function', function: { name: 'web_search', parameters: {} } }];
  const first = [...scriptedDeltas({ messages: [brief], tools: searchTools }, { conversation_id: 'agent-teams:c1:workers:research' })];
  assert.equal(first[0].tool_calls[0].function.name, 'web_search');
  const after = text({ messages: [brief, { role: 'assistant', content: '', tool_calls: [{}] }, { role: 'tool', content: 'hits' }], tools: searchTools }, 'agent-teams:c1:workers:research');
  assert.equal(after, 'Notes on "Find sources on X". Both sources agree [1] [2].');
  assert.equal(text({ messages: [brief] }, 'agent-teams:c1:workers:analysis'), 'Notes on "Find sources on X".');

  const synth = text({ messages: [{ role: 'user', content: '## Team worker summaries\n\n### research (r)\na\n\n### analysis (a)\nb\n\n## Allowed citation numbers\n\n[1] A — u\n[2] B — v' }] }, 'agent-teams:c1:synth');
  assert.equal(synth, 'The development team merged 2 specialist summaries and 2 sources into this answer [1] [2].');
});

test('a line "sample: markdown" gets the Markdown sample naming the model and the pictures', () => {
  const png = Buffer.alloc(33);
  png.writeUInt32BE(0x89504e47, 0);
  png.writeUInt32BE(640, 16);
  png.writeUInt32BE(480, 20);
  const content = [
    { type: 'text', text: 'What is in the picture?\nsample: markdown' },
    { type: 'image_url', image_url: { url: `data:image/png;base64,${png.toString('base64')}` } },
  ];
  const text = [...scriptedDeltas({ model: 'm@quorvel', messages: [{ role: 'user', content }] })]
    .map((d) => d.content ?? '')
    .join('');
  assert.match(text, /^## Markdown sample\n\n- Model: m@quorvel\n- Pictures in your last message: image\/png 640×480\n/);
  assert.match(text, /\n```javascript\nfunction greet\(name\) \{\n[^]*\n```\n/);
  assert.match(text, /<script>/);
  const plain = [...scriptedDeltas({ model: 'm', messages: [{ role: 'user', content: 'sample: markdowns' }] })];
  assert.doesNotMatch(plain.map((d) => d.content ?? '').join(''), /Markdown sample/);
});

test('follow-up questions come in the language the user wrote in', () => {
  const ask = (userLine) => {
    const deltas = [...scriptedDeltas(
      { messages: [{ role: 'user', content: `Suggest follow-up questions.\n\nUser: ${userLine}\n\nAssistant: …` }] },
      { conversation_id: 'task-followups:c1' },
    )];
    return JSON.parse(deltas.map((d) => d.content ?? '').join('')).questions;
  };
  assert.deepEqual(ask('How do tides work?'), ['Tell me more', 'Show an example', 'What are the limits?']);
  assert.ok(ask('潮汐是怎么形成的？').every((q) => /[\u3400-\u9fff]/u.test(q)));
});
