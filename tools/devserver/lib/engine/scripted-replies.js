// What the development engine says when no local model server answers: a reply that says
// it is the local development engine and reflects the request, long enough to exercise
// streaming; thinking text for "/think"; a Markdown sample with a code block and markup
// the window must keep inert for a line "sample: markdown"; tool calls the user text asks for line by line, one
// per round in order ("search: QUERY" for the web search tool, "fetch: URL" for the fetch
// tool, "call NAME {json arguments}" for any tool of the request, NAME being the tool's full
// name or the part after its last "__"); short answers to the page's task calls (titles,
// follow-up questions); and the parts of an agent team (the planner's JSON plan, worker notes
// with a web search for each research worker, the synthesis).

/** The text of a message's content (a text, or parts with `text`). */
export function contentText(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((p) => (typeof p?.text === 'string' ? p.text : '')).join('');
  return '';
}

/** Splits text into pieces of a few words each, keeping every character. */
export function pieces(text, wordsPerPiece = 3) {
  const words = text.match(/\S+\s*|\s+/g) ?? [];
  const out = [];
  for (let i = 0; i < words.length; i += wordsPerPiece) out.push(words.slice(i, i + wordsPerPiece).join(''));
  return out;
}

/** Width and height of a PNG, JPEG, GIF or WEBP picture, or null. */
export function pictureSize(bytes) {
  if (bytes.length > 24 && bytes.readUInt32BE(0) === 0x89504e47) return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  if (bytes.length > 10 && bytes.toString('latin1', 0, 3) === 'GIF') return [bytes.readUInt16LE(6), bytes.readUInt16LE(8)];
  if (bytes.length > 30 && bytes.toString('latin1', 8, 12) === 'WEBP') {
    const kind = bytes.toString('latin1', 12, 16);
    if (kind === 'VP8X') return [1 + bytes.readUIntLE(24, 3), 1 + bytes.readUIntLE(27, 3)];
    if (kind === 'VP8L') {
      const b = bytes.readUInt32LE(21);
      return [1 + (b & 0x3fff), 1 + ((b >> 14) & 0x3fff)];
    }
    if (kind === 'VP8 ') return [bytes.readUInt16LE(26) & 0x3fff, bytes.readUInt16LE(28) & 0x3fff];
  }
  if (bytes.length > 4 && bytes[0] === 0xff && bytes[1] === 0xd8) {
    let at = 2;
    while (at + 9 < bytes.length && bytes[at] === 0xff) {
      const marker = bytes[at + 1];
      const length = bytes.readUInt16BE(at + 2);
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
        return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
      at += 2 + length;
    }
  }
  return null;
}

/** "image/jpeg 1536×1152" for each picture of the last user message. */
export function picturesOfLastUserMessage(messages) {
  let last = null;
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i]?.role === 'user') { last = messages[i]; break; }
  if (!last || !Array.isArray(last.content)) return [];
  const found = [];
  for (const part of last.content) {
    const url = part?.type === 'image_url' ? part.image_url?.url : null;
    const match = typeof url === 'string' ? /^data:([^;,]+);base64,(.*)$/s.exec(url) : null;
    if (!match) continue;
    const size = pictureSize(Buffer.from(match[2], 'base64'));
    found.push(size ? `${match[1]} ${size[0]}×${size[1]}` : match[1]);
  }
  return found;
}

function lastUserText(messages) {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i]?.role === 'user') return contentText(messages[i].content);
  return '';
}

function shorten(text, max) {
  const flat = text.replace(/\s+/g, ' ').trim();
  return flat.length > max ? `${flat.slice(0, max - 1)}…` : flat;
}

/** The tool a line "call NAME {arguments}" of the user text names, when the request offers it. */
export function requestedTool(userText, tools) {
  const names = (Array.isArray(tools) ? tools : []).map((t) => t?.function?.name).filter((n) => typeof n === 'string');
  for (const line of userText.split('\n')) {
    const match = /^\s*call\s+([A-Za-z0-9_.-]+)\s*(\{.*\})?\s*$/s.exec(line);
    if (!match) continue;
    const wanted = match[1];
    const name = names.find((n) => n === wanted) ?? names.find((n) => n.split('__').at(-1) === wanted);
    if (!name) continue;
    let args = {};
    if (match[2]) {
      try {
        args = JSON.parse(match[2]);
      } catch {
        args = {};
      }
    }
    return { name, args };
  }
  return null;
}

/** The tool calls the user text asks for, in the order of its lines. */
export function scriptedToolSteps(userText, tools) {
  const names = (Array.isArray(tools) ? tools : []).map((t) => t?.function?.name).filter((n) => typeof n === 'string');
  const steps = [];
  for (const line of userText.split('\n')) {
    const search = /^\s*search:\s*(.+?)\s*$/i.exec(line);
    const fetch = /^\s*fetch:\s*(\S+)\s*$/i.exec(line);
    if (search) steps.push({ name: names.find((n) => /search/i.test(n)) ?? 'web_search', args: { query: search[1] } });
    else if (fetch && names.includes('fetch_url')) steps.push({ name: 'fetch_url', args: { url: fetch[1] } });
    else {
      const named = requestedTool(line, tools);
      if (named) steps.push(named);
    }
  }
  return steps;
}

/** Tool rounds already answered since the last user message. */
function toolRoundsDone(messages) {
  let done = 0;
  for (let i = messages.length - 1; i >= 0 && messages[i]?.role !== 'user'; i--)
    if (messages[i]?.role === 'assistant' && Array.isArray(messages[i].tool_calls) && messages[i].tool_calls.length) done++;
  return done;
}

/** The line after a heading line of a prompt ("Task brief:", "User request:"), or ''. */
function lineAfter(text, heading) {
  const at = text.lastIndexOf(`${heading}\n`);
  return at < 0 ? '' : text.slice(at + heading.length + 1).split('\n')[0].trim();
}

/** The agent team's requests, told apart by their conversation id; null for other requests. */
function* teamDeltas(payload, messages, userText, conversation) {
  if (conversation.endsWith(':plan')) {
    const topic = shorten(lineAfter(userText, 'User request:') || 'the request', 120);
    const plan = {
      workers: [
        { id: 'research', role: 'research', brief: `Find sources on ${topic}`, context_refs: [] },
        // A second searching worker: its own sources are numbered from 1 as well, so the
        // merged answer has to renumber them.
        { id: 'evidence', role: 'research', brief: `Find benchmarks of ${topic}`, context_refs: [] },
        { id: 'critique', role: 'critique', brief: `Name the risks of ${topic}`, context_refs: [] },
      ],
      synthesis_brief: 'Merge the three views into one answer with the numbered sources.',
    };
    yield { content: JSON.stringify(plan) };
    yield { finish_reason: 'stop' };
    return;
  }
  if (conversation.endsWith(':synth')) {
    const workers = (userText.match(/^### \w+ \(/gm) ?? []).length;
    const sources = (userText.match(/^\[\d+\] /gm) ?? []).length;
    const cited = sources > 1 ? ' [1] [2]' : sources === 1 ? ' [1]' : '';
    for (const p of pieces(`The development team merged ${workers} specialist summaries and ${sources} sources into this answer${cited}.`))
      yield { content: p };
    yield { finish_reason: 'stop' };
    return;
  }
  const brief = lineAfter(userText, 'Task brief:');
  const webSearch = (payload.tools ?? []).map((t) => t?.function?.name).find((n) => n === 'web_search');
  if (webSearch && messages.at(-1)?.role !== 'tool') {
    yield* toolCallDeltas(webSearch, { query: brief });
    return;
  }
  const cited = messages.at(-1)?.role === 'tool' ? ' Both sources agree [1] [2].' : '';
  yield { content: `Notes on "${brief}".${cited}` };
  yield { finish_reason: 'stop' };
}

function* toolCallDeltas(name, argsObject) {
  const args = JSON.stringify(argsObject);
  const half = Math.ceil(args.length / 2);
  yield { tool_calls: [{ index: 0, id: 'call_devserver_1', type: 'function', function: { name, arguments: args.slice(0, half) } }] };
  yield { tool_calls: [{ index: 0, function: { arguments: args.slice(half) } }] };
  yield { finish_reason: 'tool_calls' };
}

/** The first manual excerpt a help request's system message carries, or null. */
function manualExcerpt(messages) {
  const system = messages.find((m) => m?.role === 'system');
  const text = system ? contentText(system.content) : '';
  const match = /### Excerpt 1: (.+?) \([^)\n]*\)\n([\s\S]*?)(?=\n### Excerpt \d+:|$)/.exec(text.split('Manual excerpts:')[1] ?? '');
  return match ? { title: match[1], body: match[2].replace(/\s+/g, ' ').trim() } : null;
}

/** The reply to a line "sample: markdown": a heading, a list naming the model and the pictures,
 * a fenced JavaScript block, and markup a renderer must keep inert (a script, an image with an
 * error handler, an iframe and a javascript: link, each of which would set
 * `window.__devserverInjected`). */
export function markdownSample(model, pictures) {
  return [
    `## Markdown sample`,
    ``,
    `- Model: ${model}`,
    `- Pictures in your last message: ${pictures.length > 0 ? pictures.join(', ') : 'none'}`,
    ``,
    '```javascript',
    'function greet(name) {',
    '  return `Hello, ${name}!`;',
    '}',
    '```',
    ``,
    `<script>window.__devserverInjected = 'script';</script>`,
    `<img src="x" onerror="window.__devserverInjected = 'img'">`,
    `<iframe src="javascript:parent.__devserverInjected = 'iframe'"></iframe>`,
    ``,
    `[Run me](javascript:window.__devserverInjected='link') and read on.`,
    ``,
    `That is the whole sample.`,
  ].join('\n');
}

/** The scripted reply of a request payload, as delta records ({content|reasoning|tool_calls, finish_reason}). */
export function* scriptedDeltas(payload, meta = {}) {
  const messages = Array.isArray(payload.messages) ? payload.messages : [];
  const model = typeof payload.model === 'string' ? payload.model : 'unknown';
  const userText = lastUserText(messages);
  const conversation = typeof meta.conversation_id === 'string' ? meta.conversation_id : '';

  if (conversation.startsWith('task-title:')) {
    // The page asks with "Transcript:", the conversation as "User: …" lines, then "Title:";
    // the title names the first thing the user said.
    const firstUserLine = /^User: (.+)$/m.exec(userText)?.[1] ?? userText;
    yield { content: shorten(firstUserLine.replace(/^\/think\s*/, ''), 40) || 'Development chat' };
    yield { finish_reason: 'stop' };
    return;
  }
  if (conversation.startsWith('task-organize')) {
    // A folder named after the first word of the chat's title, so tests can tell where it goes.
    const word = (/^title: (.*)$/m.exec(userText)?.[1] ?? '').trim().split(/\s+/)[0] ?? '';
    const segment = word ? word[0].toUpperCase() + word.slice(1).toLowerCase() : 'General';
    yield { content: JSON.stringify({ segments: [segment] }) };
    yield { finish_reason: 'stop' };
    return;
  }
  if (conversation.startsWith('task-followups:')) {
    // In the language of the conversation, as the prompt asks: Chinese when the user wrote Chinese.
    const chinese = /[\u3400-\u9fff]/u.test(/^User: (.*)$/m.exec(userText)?.[1] ?? '');
    const questions = chinese
      ? ['能再详细讲讲吗？', '可以举个例子吗？', '有哪些限制？']
      : ['Tell me more', 'Show an example', 'What are the limits?'];
    yield { content: JSON.stringify({ questions }) };
    yield { finish_reason: 'stop' };
    return;
  }

  // A help question grounded in manual excerpts is answered from the best excerpt.
  const excerpt = manualExcerpt(messages);
  if (excerpt) {
    for (const p of pieces(`From the manual, "${excerpt.title}": ${shorten(excerpt.body, 400)}`)) yield { content: p };
    yield { finish_reason: 'stop' };
    return;
  }

  if (/^agent-teams:.*:(plan|synth|workers:.+)$/.test(conversation)) {
    yield* teamDeltas(payload, messages, userText, conversation);
    return;
  }

  const step = scriptedToolSteps(userText, payload.tools)[toolRoundsDone(messages)];
  if (step) {
    yield* toolCallDeltas(step.name, step.args);
    return;
  }

  const last = messages.at(-1);
  if (last?.role === 'tool') {
    const result = shorten(contentText(last.content), 200);
    for (const p of pieces(`The development engine received the tool result: ${result}`)) yield { content: p };
    yield { finish_reason: 'stop' };
    return;
  }

  if (/(^|\s)\/think(\s|$)/.test(userText) || payload.enable_thinking === true) {
    const thought = `The user wrote ${messages.length} message(s) to ${model}. I am the local development engine, so I will describe the request rather than reason about it.`;
    for (const p of pieces(thought)) yield { reasoning: p };
  }

  const pictures = picturesOfLastUserMessage(messages);
  if (userText.split('\n').some((line) => line.trim() === 'sample: markdown')) {
    for (const p of pieces(markdownSample(model, pictures))) yield { content: p };
    yield { finish_reason: 'stop' };
    return;
  }
  const answer = [
    `This is the local development engine of Quorvel (development evidence, not hardware-attested).`,
    ``,
    `- Model: ${model}`,
    `- Messages in the request: ${messages.length}`,
    `- Your last message: "${shorten(userText, 160)}"`,
    ...(pictures.length > 0 ? [`- Pictures in your last message: ${pictures.join(', ')}`] : []),
    ``,
    `Every piece of this reply was sealed to your client and chained by hash behind a transcript header the engine signed for your request. The header shows which request this answers; the pieces themselves are not signed, so a relay could still swap them. Start a local model server (for example on port 11434) to get real answers; the engine forwards to it and seals what comes back.`,
  ].join('\n');
  for (const p of pieces(answer)) yield { content: p };
  yield { finish_reason: 'stop' };
}
