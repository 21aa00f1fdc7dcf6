// Whether the turn searches and how: an agent team, model-side web tools, or a search before
// the request; and whether research is active.
import type { StepResult, Turn } from './turn';

/** Step: the agent team (confidential turns with a model) and the turn's search plan. */
export async function decideSearch({
  env,
  entry,
  chatId,
  confidential,
  model,
}: Turn): Promise<StepResult> {
  const team = confidential && model ? (env.agentTeam?.(chatId, entry) ?? null) : null;
  const plan =
    !entry.skipSearch && env.searchPlan
      ? await env.searchPlan(chatId, entry, { agentTeamActive: team !== null })
      : null;
  return {
    team,
    plan,
    modelSideTools: !!plan?.modelSideTools && !!model,
    researchActive: !!plan?.researchActive,
  };
}
