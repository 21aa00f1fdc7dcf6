// The team behind a reply: how many workers completed, each worker's role, outcome and summary
// (or error), and the synthesis brief. Shown under a team reply from its stored detail.
import type { AgentTeamDetailMeta } from '@/chat/reply/assistantMeta';
import { useLocale } from '@/locales/LocaleContext';

const ROLE_KEYS = {
  research: 'agentTeams.detail.roleResearch',
  analysis: 'agentTeams.detail.roleAnalysis',
  critique: 'agentTeams.detail.roleCritique',
} as const;

export function AgentTeamDetailView({ detail }: { detail: AgentTeamDetailMeta }) {
  const { t } = useLocale();
  const done = detail.workers.filter((w) => w.ok).length;
  return (
    <details data-testid="agent-team-detail" className="mt-2 rounded-md border p-2 text-xs">
      <summary>
        {t(
          detail.runtime === 'local'
            ? 'agentTeams.detail.summaryLocal'
            : 'agentTeams.detail.summaryHosted',
          { count: done, total: detail.workers.length },
        )}
      </summary>
      <ul className="mt-2 flex flex-col gap-2">
        {detail.workers.map((worker) => (
          <li
            key={worker.id}
            data-testid="agent-team-worker"
            data-ok={worker.ok ? 'true' : 'false'}
          >
            <span className="font-medium">
              {worker.role in ROLE_KEYS
                ? t(ROLE_KEYS[worker.role as keyof typeof ROLE_KEYS])
                : worker.role}
            </span>{' '}
            · {t(worker.ok ? 'agentTeams.detail.workerOk' : 'agentTeams.detail.workerFailed')}
            <p className="whitespace-pre-wrap text-muted-foreground">
              {worker.ok ? worker.summary : worker.error}
            </p>
          </li>
        ))}
      </ul>
      {detail.synthesisBrief ? (
        <p className="mt-2">
          <span className="font-medium">{t('agentTeams.detail.synthesis')}: </span>
          {detail.synthesisBrief}
        </p>
      ) : null}
    </details>
  );
}
