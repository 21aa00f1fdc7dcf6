// The progress lists of a running turn that the screen shows as chips: the web-search queries
// (of the pre-send search and of an agent team's research) and the agent team's workers.
import type { WorkerProgress } from '@/agents/agentTeamWorkers';
import type { QueryProgress } from '@/search/searchProviders';

export interface TurnProgress {
  searchQueries: readonly QueryProgress[];
  agentWorkers: readonly WorkerProgress[];
}

export const NO_TURN_PROGRESS: TurnProgress = { searchQueries: [], agentWorkers: [] };

/** The list with the reported queries' states: a known query takes its new state, a new one
 *  is added at the end (a web-search tool reports one query at a time, a search its whole list). */
export function mergeQueryProgress(
  list: readonly QueryProgress[],
  reported: readonly QueryProgress[],
): QueryProgress[] {
  const merged = list.map((entry) => ({ ...entry }));
  for (const { query, status } of reported) {
    const known = merged.find((entry) => entry.query === query);
    if (known) known.status = status;
    else merged.push({ query, status });
  }
  return merged;
}

/** The run's progress lists; every change is published to the screen. */
export class TurnProgressBoard {
  private current: TurnProgress = NO_TURN_PROGRESS;

  constructor(private readonly publish: (progress: TurnProgress) => void) {}

  readonly queries = (reported: readonly QueryProgress[]): void => {
    this.set({
      ...this.current,
      searchQueries: mergeQueryProgress(this.current.searchQueries, reported),
    });
  };

  readonly workers = (list: readonly WorkerProgress[]): void => {
    this.set({ ...this.current, agentWorkers: list.map((entry) => ({ ...entry })) });
  };

  clear(): void {
    if (this.current !== NO_TURN_PROGRESS) this.set(NO_TURN_PROGRESS);
  }

  private set(progress: TurnProgress): void {
    this.current = progress;
    this.publish(progress);
  }
}
