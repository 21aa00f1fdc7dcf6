// Stand-ins for model servers on the user's machine, for the page's local model route: an
// Ollama-style server (newline-delimited JSON) and OpenAI-style servers (server-sent events),
// each below its own prefix so one development server can be all of them at once:
//
//   /__local/ollama   GET /api/tags, POST /api/show, POST /api/chat (stream or one answer)
//   /__local/vllm     GET /v1/models (header "Server: vllm"), POST /v1/chat/completions (stream
//                     or, with "stream": false, one answer)
//   /__local/openai   the same without a header naming vLLM ("/api/tags" is a 404 on both)
//
// Replies echo the last line of the last user message. Faults (header, query, armed, or a last user message
// "/fault name[:arg]"): `malformed_line` (blank, non-JSON and "data:" noise lines among the
// reply, lines split across writes), `cut[:n]` (the connection drops after n reply lines,
// default 2), `length` (the reply ends with finish reason "length"; Ollama: no final line feed),
// `thinking_only`, `guard_blocked` (an Ollama error line "guard_blocked"), `empty`, and the
// error faults. A request with images for a model without vision is refused with a 400 that
// says so; "/think" in the message adds thinking text.
import { fail, readJson } from '../http.js';
import { faultFromMessage } from '../faults.js';

export const LOCAL_MODELS = {
  ollama: [
    { name: 'qwen3:8b', vision: false },
    { name: 'llava:13b', vision: true },
    { name: 'qwen3guard-gen:0.6b', vision: false },
    { name: 'nomic-embedding-text', vision: false },
  ],
  vllm: [{ name: 'Qwen/Qwen3.6-35B', vision: true }],
  openai: [{ name: 'local-model', vision: false }],
};

function serverModels(server) {
  const models = LOCAL_MODELS[server];
  if (!models) fail(404, 'not_found');
  return models;
}

function textOf(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.map((p) => (typeof p === 'string' ? p : p?.type === 'text' ? p.text : '')).join('');
}

function hasImages(message) {
  if (!message) return false;
  if (Array.isArray(message.images) && message.images.length > 0) return true;
  return Array.isArray(message.content) && message.content.some((p) => p?.type === 'image_url');
}

function lastUser(messages) {
  return [...(Array.isArray(messages) ? messages : [])].reverse().find((m) => m?.role === 'user');
}

/** The user's own words: the last line of the message (the page puts its context before them). */
function ownWords(message) {
  return textOf(message?.content).split('\n').map((line) => line.trim()).filter(Boolean).at(-1) ?? '';
}

function replyPieces(user) {
  const text = ownWords(user);
  const images = hasImages(user) ? ` with ${Array.isArray(user.images) ? user.images.length : user.content.filter((p) => p?.type === 'image_url').length} image(s)` : '';
  const answer = `Local answer to: ${text || '(nothing)'}${images}.`;
  const words = answer.match(/\S+\s*/g) ?? [answer];
  return { thinking: text.includes('/think') ? 'Thinking about it.' : '', words };
}

/** Writes the lines of a reply, applying the reply faults; `last` is written without a line feed when asked. */
async function writeLines(res, lines, fault, { finalWithoutNewline = false } = {}) {
  const cutAfter = fault?.name === 'cut' ? (fault.arg ?? 2) : Infinity;
  let sent = 0;
  for (let i = 0; i < lines.length; i++) {
    if (sent >= cutAfter) {
      res.socket?.destroy();
      return;
    }
    const isLast = i === lines.length - 1;
    const line = lines[i] + (isLast && finalWithoutNewline ? '' : '\n');
    if (fault?.name === 'malformed_line') {
      // Every line arrives in two writes, split inside it, with noise before it.
      res.write(['\n', 'not json at all\n', 'data: {"broken\n'][i % 3]);
      const mid = Math.max(1, Math.floor(line.length / 2));
      res.write(line.slice(0, mid));
      await new Promise((r) => setImmediate(r));
      res.write(line.slice(mid));
    } else res.write(line);
    sent += 1;
    await new Promise((r) => setImmediate(r));
  }
  res.end();
}

function modelOf(server, body) {
  const name = typeof body.model === 'string' ? body.model : '';
  const model = serverModels(server).find((m) => m.name === name);
  if (!model) fail(404, 'model_not_found', { message: `model "${name}" not found` });
  return model;
}

function requestFault(fault, messages) {
  return faultFromMessage(ownWords(lastUser(messages))) ?? fault;
}

const LOCAL_LOG_LIMIT = 50;

/** Keeps which model each chat request asked for (the last 50), for GET /__devserver/local-model-log. */
function remember(ctx, server, body) {
  ctx.localModelLog.push({ server, model: typeof body.model === 'string' ? body.model : null, lastUserText: ownWords(lastUser(body.messages)) });
  if (ctx.localModelLog.length > LOCAL_LOG_LIMIT) ctx.localModelLog.shift();
}

async function ollamaChat(ctx, req, res, { fault }) {
  const body = await readJson(req);
  remember(ctx, 'ollama', body);
  const model = modelOf('ollama', body);
  const user = lastUser(body.messages);
  if (hasImages(user) && !model.vision) fail(400, `registry.ollama.ai/library/${model.name} does not support images`);
  const active = requestFault(fault, body.messages);
  const { thinking, words } = replyPieces(user);
  const reason = active?.name === 'length' ? 'length' : 'stop';
  if (body.stream === false) {
    return { model: model.name, message: { role: 'assistant', content: words.join('') }, done: true, done_reason: reason };
  }
  res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
  const line = (message, extra = {}) => JSON.stringify({ model: model.name, message: { role: 'assistant', ...message }, done: false, ...extra });
  const lines = [];
  if (thinking || active?.name === 'thinking_only') lines.push(line({ content: '', thinking: thinking || 'Only thinking here.' }));
  if (active?.name === 'guard_blocked') lines.push(JSON.stringify({ error: 'guard_blocked' }));
  if (active?.name !== 'thinking_only' && active?.name !== 'empty') {
    // The first piece as a list of parts, the rest as texts.
    words.forEach((w, i) => lines.push(line({ content: i === 0 ? [{ type: 'text', text: w }] : w })));
  }
  lines.push(JSON.stringify({ model: model.name, message: { role: 'assistant', content: '' }, done: true, done_reason: reason }));
  await writeLines(res, lines, active, { finalWithoutNewline: active?.name === 'length' });
}

async function openAiChat(ctx, server, req, res, { fault }) {
  const body = await readJson(req);
  remember(ctx, server, body);
  const model = modelOf(server, body);
  const user = lastUser(body.messages);
  if (hasImages(user) && !model.vision) fail(400, 'this model is not multimodal');
  const active = requestFault(fault, body.messages);
  const { thinking, words } = replyPieces(user);
  const finish = active?.name === 'length' ? 'length' : 'stop';
  if (body.stream === false) {
    return { id: 'chatcmpl-local', object: 'chat.completion', model: model.name, choices: [{ index: 0, message: { role: 'assistant', content: words.join('') }, finish_reason: finish }] };
  }
  res.writeHead(200, { 'Content-Type': 'text/event-stream' });
  const event = (delta, finish = null) => `data: ${JSON.stringify({ id: 'chatcmpl-local', object: 'chat.completion.chunk', model: model.name, choices: [{ index: 0, delta, finish_reason: finish }] })}`;
  const lines = [];
  if (thinking || active?.name === 'thinking_only') lines.push(event({ reasoning_content: thinking || 'Only thinking here.' }));
  if (active?.name !== 'thinking_only' && active?.name !== 'empty') words.forEach((w) => lines.push(event({ content: w })));
  lines.push(event({}, finish));
  lines.push('data: [DONE]');
  await writeLines(res, lines, active);
}

function sendHeaders(res, server) {
  // The page reads the server's own headers to tell vLLM apart.
  const exposed = res.getHeader('Access-Control-Expose-Headers');
  if (exposed) res.setHeader('Access-Control-Expose-Headers', `${exposed}, Server, Via, X-Powered-By`);
  if (server === 'vllm') res.setHeader('Server', 'vllm/0.9 (development stand-in)');
}

export function register(router, ctx) {
  ctx.localModelLog ??= [];
  router.get('/__devserver/local-model-log', () => ({ entries: ctx.localModelLog }));
  router.get('/__local/:server/api/tags', (req, res, { params }) => {
    if (params.server !== 'ollama') fail(404, 'not_found');
    return {
      models: serverModels('ollama').map((m) => ({ name: m.name, model: m.name, modified_at: '2026-01-05T10:00:00Z', digest: `sha256:${Buffer.from(m.name).toString('hex').padEnd(64, '0').slice(0, 64)}` })),
    };
  });
  router.post('/__local/:server/api/show', async (req, res, { params }) => {
    if (params.server !== 'ollama') fail(404, 'not_found');
    const model = modelOf('ollama', await readJson(req));
    return model.vision
      ? { details: { family: 'llama', families: ['llama', 'clip'] } }
      : { capabilities: ['completion', 'tools'], details: { family: 'qwen3', families: ['qwen3'] } };
  });
  router.post('/__local/:server/api/chat', (req, res, extra) => {
    if (extra.params.server !== 'ollama') fail(404, 'not_found');
    return ollamaChat(ctx, req, res, extra);
  });
  router.get('/__local/:server/v1/models', (req, res, { params }) => {
    if (params.server === 'ollama') fail(404, 'not_found');
    sendHeaders(res, params.server);
    return { object: 'list', data: serverModels(params.server).map((m) => ({ id: m.name, object: 'model' })) };
  });
  router.post('/__local/:server/v1/chat/completions', (req, res, extra) => {
    if (extra.params.server === 'ollama') fail(404, 'not_found');
    sendHeaders(res, extra.params.server);
    return openAiChat(ctx, extra.params.server, req, res, extra);
  });
}
