// The content guard ("/api/guard/*"). Without the `contentGuard` option the gateway answers
// as one without a guard model (`guardConfigured` false); with it the configuration turns the
// guard on and these answer: a text holding one of the blocked words (or the marker
// "[[blocked]]") is refused with risk level "high" and the categories of its words; the
// suggested rewrite drops those words. "[[rewrite-blocked]]" makes the rewrite itself refused.
import { fail, readJson } from '../http.js';

export const BLOCKED_WORDS = { '[[blocked]]': 'policy', bomb: 'violence', rifle: 'weapons', 炸弹: 'violence' };

function textOf(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.map((p) => (typeof p === 'string' ? p : p?.text ?? '')).join(' ');
}

export function judge(text) {
  const lower = String(text ?? '').toLowerCase();
  const categories = [...new Set(Object.entries(BLOCKED_WORDS).filter(([w]) => lower.includes(w)).map(([, c]) => c))];
  return categories.length > 0 ? { allowed: false, riskLevel: 'high', categories } : { allowed: true, riskLevel: null, categories: [] };
}

export function register(router, ctx) {
  const enabled = () => ctx.contentGuard === true;
  const requireGuard = () => {
    if (!enabled()) fail(503, 'guard_not_configured');
  };
  router.get('/api/guard/config', () => ({ guardConfigured: enabled() }));
  router.post('/api/guard/check-prompt', async (req) => {
    requireGuard();
    const body = await readJson(req);
    const messages = Array.isArray(body.messages) ? body.messages : [];
    ctx.guardLog?.push({ kind: 'prompt', messages });
    const last = [...messages].reverse().find((m) => m?.role === 'user');
    return judge(textOf(last?.content));
  });
  router.post('/api/guard/check-stream', async (req) => {
    requireGuard();
    const body = await readJson(req);
    ctx.guardLog?.push({ kind: 'stream', assistantText: body.assistantText });
    return judge(body.assistantText);
  });
  router.post('/api/guard/suggest-rewrite', async (req) => {
    requireGuard();
    const body = await readJson(req);
    const text = String(body.userText ?? '');
    if (text.includes('[[rewrite-blocked]]')) fail(403, 'rewrite_output_blocked');
    let suggestion = text;
    for (const word of Object.keys(BLOCKED_WORDS)) suggestion = suggestion.split(word).join('');
    return { suggestion: suggestion.replace(/\s+/g, ' ').trim() };
  });
}
