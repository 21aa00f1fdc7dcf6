// Forwarding to a local model server: when an Ollama-style or OpenAI-style server answers
// on loopback (the usual ports 11434, 8000, 1234, 8080), the engine hands it the
// decrypted messages and seals what comes back. Probes are cached for a short while.
export const DEFAULT_BASES = ['http://127.0.0.1:11434', 'http://127.0.0.1:8000', 'http://127.0.0.1:1234', 'http://127.0.0.1:8080'];
const PROBE_TIMEOUT_MS = 700;
const PROBE_CACHE_MS = 30_000;

async function getJson(url, timeoutMs) {
  const res = await fetch(url, { signal: AbortSignal.timeout(timeoutMs), headers: { Accept: 'application/json' } });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.json();
}

/** The first server that answers: {kind: "ollama"|"openai", base, models}, or null. */
async function probe(bases) {
  for (const base of bases) {
    try {
      const tags = await getJson(`${base}/api/tags`, PROBE_TIMEOUT_MS);
      const models = (tags.models ?? []).map((m) => m.name).filter(Boolean);
      if (models.length) return { kind: 'ollama', base, models };
    } catch {
      // not an Ollama-style server
    }
    try {
      const list = await getJson(`${base}/v1/models`, PROBE_TIMEOUT_MS);
      const models = (list.data ?? []).map((m) => m.id).filter(Boolean);
      if (models.length) return { kind: 'openai', base, models };
    } catch {
      // nothing here
    }
  }
  return null;
}

async function* lines(body) {
  const decoder = new TextDecoder();
  let buffer = '';
  for await (const part of body) {
    buffer += decoder.decode(part, { stream: true });
    let at;
    while ((at = buffer.indexOf('\n')) >= 0) {
      yield buffer.slice(0, at).trim();
      buffer = buffer.slice(at + 1);
    }
  }
  if (buffer.trim()) yield buffer.trim();
}

async function* ollamaDeltas(server, model, payload) {
  const res = await fetch(`${server.base}/api/chat`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ model, messages: payload.messages, stream: true, options: { num_predict: payload.max_tokens ?? 2048 } }),
  });
  if (!res.ok || !res.body) throw new Error(`local model server: HTTP ${res.status}`);
  for await (const line of lines(res.body)) {
    if (!line) continue;
    const record = JSON.parse(line);
    if (record.error) throw new Error(`local model server: ${record.error}`);
    if (record.message?.thinking) yield { reasoning: record.message.thinking };
    if (record.message?.content) yield { content: record.message.content };
    if (record.done) {
      yield { finish_reason: record.done_reason === 'length' ? 'length' : 'stop' };
      return;
    }
  }
}

async function* openaiDeltas(server, model, payload) {
  const { model: _ignored, ...rest } = payload;
  const res = await fetch(`${server.base}/v1/chat/completions`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ...rest, model, stream: true }),
  });
  if (!res.ok || !res.body) throw new Error(`local model server: HTTP ${res.status}`);
  for await (const line of lines(res.body)) {
    if (!line.startsWith('data:')) continue;
    const data = line.slice(5).trim();
    if (data === '[DONE]') return;
    const choice = JSON.parse(data).choices?.[0];
    if (!choice) continue;
    const d = choice.delta ?? {};
    const out = {};
    if (d.reasoning ?? d.reasoning_content) out.reasoning = d.reasoning ?? d.reasoning_content;
    if (d.content) out.content = d.content;
    if (d.tool_calls) out.tool_calls = d.tool_calls;
    if (choice.finish_reason) out.finish_reason = choice.finish_reason;
    if (Object.keys(out).length) yield out;
  }
}

/** Wraps a delta source so a failure mid-way ends the reply with its text instead of a cut. */
async function* guarded(source) {
  try {
    yield* source;
  } catch (err) {
    yield { content: `\n\n[development engine: ${err.message}]` };
    yield { finish_reason: 'stop' };
  }
}

/**
 * `bases`: the servers to try (false or [] switches forwarding off). `deltasFor` returns
 * the deltas of a local model's answer, or null when no local server answers.
 */
export function createLocalModels({ bases = DEFAULT_BASES, now = Date.now } = {}) {
  const list = bases === false ? [] : bases;
  let cached = null;
  let checkedAt = -Infinity;
  return {
    async server() {
      if (list.length === 0) return null;
      if (now() - checkedAt > PROBE_CACHE_MS) {
        cached = await probe(list);
        checkedAt = now();
      }
      return cached;
    },
    async deltasFor(payload) {
      const server = await this.server();
      if (!server) return null;
      const asked = String(payload.model ?? '').replace(/@quorvel$/, '');
      const model = server.models.includes(asked) ? asked : server.models[0];
      return guarded(server.kind === 'ollama' ? ollamaDeltas(server, model, payload) : openaiDeltas(server, model, payload));
    },
  };
}
