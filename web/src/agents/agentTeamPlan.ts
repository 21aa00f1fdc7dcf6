// The plan of an agent team: the planner's prompt and the reading of its JSON answer, the
// default plan, and the conversation context the planner sees (every turn redacted).
import { redact_search_text } from '@/search/redaction';
import { formatClientCalendarHint } from '@/search/webToolGuidance';

export type WorkerRole = 'research' | 'analysis' | 'critique';
export const WORKER_ROLES: readonly WorkerRole[] = ['research', 'analysis', 'critique'];

export interface PlannedWorker {
  id: string;
  role: WorkerRole;
  brief: string;
  context_refs: string[];
}

export interface AgentTeamPlan {
  workers: PlannedWorker[];
  synthesis_brief: string;
}

export type PlanFallbackReason = 'too_few_workers' | 'invalid_json' | 'planner_error' | 'aborted';

export type PlanOutcome =
  { ok: true; plan: AgentTeamPlan } | { ok: false; fallback: true; reason: PlanFallbackReason };

const DEFAULT_SYNTHESIS = 'Combine the specialist summaries into one unified reply.';

export function parsePlannerReply(reply: string, maxWorkers: number): PlanOutcome {
  const unfenced = reply
    .trim()
    .replace(/^```[a-zA-Z]*\s*\n?/, '')
    .replace(/\n?```\s*$/, '')
    .trim();
  let parsed: unknown;
  try {
    parsed = JSON.parse(unfenced);
  } catch {
    return { ok: false, fallback: true, reason: 'invalid_json' };
  }
  if (typeof parsed !== 'object' || parsed === null)
    return { ok: false, fallback: true, reason: 'invalid_json' };
  const raw = parsed as Record<string, unknown>;
  const workers: PlannedWorker[] = [];
  for (const entry of Array.isArray(raw.workers) ? raw.workers : []) {
    if (typeof entry !== 'object' || entry === null) continue;
    const w = entry as Record<string, unknown>;
    const role = WORKER_ROLES.find((r) => r === w.role);
    const brief = typeof w.brief === 'string' ? w.brief.trim() : '';
    if (!role || !brief) continue;
    const id =
      typeof w.id === 'string' && w.id.trim() ? w.id.trim() : `${role}-${brief.slice(0, 24)}`;
    const refs = Array.isArray(w.context_refs)
      ? w.context_refs.filter((r): r is string => typeof r === 'string' && r.trim() !== '')
      : [];
    workers.push({ id, role, brief, context_refs: refs });
  }
  const kept = workers.slice(0, Math.max(0, maxWorkers));
  if (kept.length < 2) return { ok: false, fallback: true, reason: 'too_few_workers' };
  const synthesis =
    typeof raw.synthesis_brief === 'string' && raw.synthesis_brief.trim()
      ? raw.synthesis_brief.trim()
      : DEFAULT_SYNTHESIS;
  return { ok: true, plan: { workers: kept, synthesis_brief: synthesis } };
}

const DEFAULT_BRIEFS: Record<WorkerRole, string> = {
  research: 'Find key facts and sources relevant to: ',
  analysis: 'Compare options and structure a clear analysis for: ',
  critique: 'Identify risks, edge cases, and blind spots for: ',
};

export function defaultPlan(topic: string, workerCount: number): AgentTeamPlan {
  const roles = WORKER_ROLES.slice(0, Math.min(Math.max(workerCount, 0), 3));
  return {
    workers: roles.map((role) => ({
      id: role,
      role,
      brief: DEFAULT_BRIEFS[role] + topic.slice(0, 500),
      context_refs: [],
    })),
    synthesis_brief: 'Combine the three specialist summaries into one unified, actionable reply.',
  };
}

/** Puts a research worker first when the plan has none, keeping at most `count` workers. */
export function ensureResearchWorker(
  plan: AgentTeamPlan,
  topic: string,
  count: number,
): AgentTeamPlan {
  if (plan.workers.some((w) => w.role === 'research')) return plan;
  const research = defaultPlan(topic, 1).workers[0]!;
  return { ...plan, workers: [research, ...plan.workers].slice(0, Math.max(count, 1)) };
}

const PROCESS_INSTRUCTION =
  /调用任务模型|搜索关键字|搜索关键词|根据上下文|获取搜索|汇总生成报告|analyze the preceding context|extract optimal keywords|identify the core topics|call the task model|these keywords must|generate search quer|keyword extraction/i;

export function isProcessInstruction(text: string): boolean {
  return PROCESS_INSTRUCTION.test(text);
}

function clip(text: string, limit: number): string {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  return collapsed.length > limit ? `${collapsed.slice(0, limit - 1)}…` : collapsed;
}

export interface PriorTurn {
  role: 'user' | 'assistant';
  text: string;
}

export interface PlannerContext {
  contextPrompt: string;
  topic: string;
  priorUserTopics: string[];
}

/** The redacted conversation context of the planner and the topic of the run. */
export function buildPlannerContext(prior: readonly PriorTurn[], userText: string): PlannerContext {
  const recent = prior.slice(-6).map((turn) => ({
    role: turn.role,
    text: clip(redact_search_text(turn.text), turn.role === 'user' ? 600 : 800),
  }));
  const kept: typeof recent = [];
  let total = 0;
  for (let i = recent.length - 1; i >= 0; i -= 1) {
    const turn = recent[i]!;
    if (kept.length > 0 && total + turn.text.length > 5000) break;
    total += turn.text.length;
    kept.unshift(turn);
  }
  const current = clip(redact_search_text(userText), 4000);
  const lines: string[] = [];
  if (kept.length > 0) {
    lines.push('Recent conversation (oldest first):');
    for (const turn of kept)
      lines.push(`${turn.role === 'user' ? 'User' : 'Assistant'}: ${turn.text}`);
    lines.push('');
  }
  lines.push('Current user message:', current);
  const priorUserTopics = prior
    .filter((turn) => turn.role === 'user')
    .map((turn) => turn.text)
    .reverse();
  const candidates = [...priorUserTopics, userText];
  const topic =
    candidates
      .map((text) => text.replace(/\s+/g, ' ').trim())
      .find((text) => text.length >= 8 && !isProcessInstruction(text))
      ?.slice(0, 160) ?? userText;
  return { contextPrompt: lines.join('\n'), topic: redact_search_text(topic), priorUserTopics };
}

export function buildPlannerPrompt(input: {
  userText: string;
  contextPrompt: string;
  maxWorkers: number;
  now?: Date;
}): string {
  const n = Math.min(4, Math.max(2, input.maxWorkers));
  return [
    'Decompose the user request below for a multi-agent team. Reply with JSON only, in this shape:',
    '{"workers":[{"id":"string","role":"research|analysis|critique","brief":"string","context_refs":[]}],"synthesis_brief":"string"}',
    formatClientCalendarHint(input.now),
    'In research briefs, use the full YYYY-MM-DD date with both digits of the day.',
    'Rules:',
    `- Between ${Math.min(2, n)} and ${n} workers; no role twice.`,
    '- Always include a research worker when facts, sources or the web are needed.',
    '- Prefer 3 workers for multi-part tasks, 2 for simple asks, 4 only when an extra angle is clearly needed.',
    '- Each brief is 1–3 sentences.',
    '- context_refs only as "url:" entries for specific links, else [].',
    '- One paragraph of synthesis brief.',
    "- Write in the user's language when it is obvious, else English.",
    '- When the latest message is only a process instruction, plan against the conversation topic.',
    '- Research briefs name concrete entities or questions.',
    '',
    input.contextPrompt.slice(0, 6000),
    '',
    'User request:',
    input.userText.slice(0, 6000).replace(/</g, ' '),
  ].join('\n');
}
