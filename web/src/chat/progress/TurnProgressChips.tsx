// The chips of a running turn's web-search queries and agent-team workers: each query with its
// state, each worker with its role and state (its brief on hover). Shown in the transcript's
// status area, or above the composer while that area is hidden.
import { Search, Users } from 'lucide-react';
import type { WorkerRole } from '@/agents/agentTeamPlan';
import type { WorkerProgress } from '@/agents/agentTeamWorkers';
import type { TranslationKey } from '@/locales/en';
import { useLocale } from '@/locales/LocaleContext';
import type { QueryProgress } from '@/search/searchProviders';
import { useActiveChatId } from '../state/conversationsSlice';
import { useRunView } from '../state/runSlice';
import { statusAreaShown } from '../messages/statusArea';
import { useTurnProgress } from './turnProgressStore';

const ROLE_KEYS: Record<WorkerRole, TranslationKey> = {
  research: 'agentTeams.detail.roleResearch',
  analysis: 'agentTeams.detail.roleAnalysis',
  critique: 'agentTeams.detail.roleCritique',
};

const CHIP = 'flex max-w-full items-center gap-1 rounded-md border px-2 py-0.5 text-xs';

function stateClass(status: string): string {
  return status === 'failed' ? 'text-destructive' : 'text-muted-foreground';
}

function QueryChip({ entry }: { entry: QueryProgress }) {
  const { t } = useLocale();
  const query = entry.query.trim() || t('searchQuery.composer.untitled');
  return (
    <li data-testid="search-query-chip" data-status={entry.status} className={CHIP} title={query}>
      <Search className="h-3 w-3 shrink-0" aria-hidden="true" />
      <span className="min-w-0 truncate">{query}</span>
      <span className={stateClass(entry.status)}>
        {t(`searchQuery.composer.${entry.status}` as TranslationKey)}
      </span>
    </li>
  );
}

function WorkerChip({ worker }: { worker: WorkerProgress }) {
  const { t } = useLocale();
  return (
    <li
      data-testid="agent-worker-chip"
      data-status={worker.status}
      className={CHIP}
      title={worker.brief}
    >
      <Users className="h-3 w-3 shrink-0" aria-hidden="true" />
      <span>{t(ROLE_KEYS[worker.role])}</span>
      <span className={stateClass(worker.status)}>
        {t(`agentTeams.workerChip.${worker.status}` as TranslationKey)}
      </span>
    </li>
  );
}

export function TurnProgressChips() {
  const { searchQueries, agentWorkers } = useTurnProgress();
  if (searchQueries.length === 0 && agentWorkers.length === 0) return null;
  return (
    <ul data-testid="turn-progress" className="flex flex-wrap gap-1">
      {agentWorkers.map((worker) => (
        <WorkerChip key={`worker-${worker.id}`} worker={worker} />
      ))}
      {searchQueries.map((entry) => (
        <QueryChip key={`query-${entry.query}`} entry={entry} />
      ))}
    </ul>
  );
}

/** The chips above the composer, while the transcript's status area is not on screen. */
export function ComposerTurnProgress() {
  const activeId = useActiveChatId();
  const run = useRunView();
  const shownInTranscript = statusAreaShown({
    activeId,
    isSending: run.isSending,
    streamingChatId: run.streamingChatId,
    sendStatus: run.sendStatus,
    queuedCount: run.queuedUserMessages.length,
  });
  return shownInTranscript ? null : <TurnProgressChips />;
}
