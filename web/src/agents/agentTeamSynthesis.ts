// The synthesis request of a team: the conversation's system messages and one user message
// with the workers' summaries, the allowed citation numbers and the reply rules.
import { sendDebugBeacon } from '@/diagnostics/developerTrace';
import type { SearchHit } from '@/search/searchHits';
import { formatClientCalendarHint, isoDay, type ChatMessage } from '@/search/webToolGuidance';
import type { AgentTeamPlan } from './agentTeamPlan';
import type { WorkerResult } from './agentTeamWorkers';

export function buildSynthesizerMessages(input: {
  userText: string;
  plan: AgentTeamPlan;
  workers: readonly WorkerResult[];
  priorContext: readonly ChatMessage[];
  searchHits: readonly SearchHit[];
  now?: Date;
}): ChatMessage[] {
  const system = input.priorContext.filter((m) => m.role === 'system' && m.content.trim() !== '');
  const summaries = ['## Team worker summaries', ''];
  for (const worker of input.workers) {
    if (!worker.ok || !worker.content.trim()) continue;
    summaries.push(`### ${worker.role} (${worker.id})`, worker.content, '');
  }
  const lines = [
    formatClientCalendarHint(input.now),
    '',
    'Original user message:',
    input.userText.trim(),
    '',
    'Synthesis instructions:',
    input.plan.synthesis_brief,
    '',
    summaries.join('\n').trim(),
  ];
  if (input.searchHits.length > 0) {
    lines.push(
      '',
      '## Allowed citation numbers (Quorvel source catalog)',
      'Use only these [n] markers; do not append a bibliography.',
      '',
      ...input.searchHits.map(
        (hit, i) => `[${hit.refIndex ?? i + 1}] ${hit.title || 'Untitled'} — ${hit.url}`,
      ),
    );
  }
  lines.push(
    '',
    'Produce the final unified reply for the user. Do not mention internal team mechanics unless asked.',
    input.searchHits.length > 0
      ? 'Keep only citation markers that appear in the catalog above.'
      : 'Use no citation markers, and strip any [n] markers from the worker text.',
    'The client date above is the real current day; never refuse because the date seems to lie in the future. When a worker summary is missing, failed or labelled simulated or hypothetical, say that coverage is incomplete.',
  );
  const content = lines.join('\n');
  sendDebugBeacon(
    'G',
    'synthesize-team-results',
    'buildSynthesizerMessages',
    'synth messages built',
    {
      calendarYmd: isoDay(input.now ?? new Date()),
      okRoles: input.workers.filter((w) => w.ok).map((w) => w.role),
      failedRoles: input.workers.filter((w) => !w.ok).map((w) => w.role),
      hasCatalog: input.searchHits.length > 0,
      workerHasSimulated: input.workers.some((w) =>
        /simulat|extrapolat|hypothetical|macro-tech/i.test(w.content),
      ),
      workerHasTruncatedDay: input.workers.some((w) => /2026-09-1(?!\d)/.test(w.content)),
    },
  );
  return [...system, { role: 'user', content }];
}

export function agentTeamDetail(input: { plan: AgentTeamPlan; workers: readonly WorkerResult[] }) {
  return {
    runtime: 'hosted' as const,
    synthesisBrief: input.plan.synthesis_brief,
    workers: input.workers.map((w) => {
      const trimmed = w.content.trim();
      const summary = trimmed.length > 480 ? `${trimmed.slice(0, 479).trim()}…` : trimmed;
      return {
        id: w.id,
        role: w.role,
        ok: w.ok,
        brief: w.brief,
        ...(summary ? { summary } : {}),
        ...(w.error ? { error: w.error } : {}),
      };
    }),
  };
}
