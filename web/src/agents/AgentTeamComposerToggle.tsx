// The composer's agent team row (only while the gateway offers teams): the session toggle
// with the quota mode and the runs left, the hint lines, the suggestion for prompts that look
// like research, and the refusal of the last team run with its upgrade.
import { useEffect } from 'react';
import { AgentTeamsUpgradeAlert } from '@/billing/AgentTeamsUpgradeAlert';
import { useChatActions, useChatState } from '@/chat/state/ChatStateContext';
import { useThreadSearchExperience } from '@/chat/state/conversationsSlice';
import { useLocalInferenceMode } from '@/chat/state/modelsSlice';
import { researchSearchAllowed } from '@/gateway/serverConfig';
import type { TranslationKeyLike, TranslationParams } from '@/locales/i18n';
import { useLocale } from '@/locales/LocaleContext';
import { blockingReason, teamsAllowed, type AgentTeamQuota } from './agentTeamQuota';
import { agentTeamSession, useAgentTeamSession } from './agentTeamSession';
import { suggest_agent_team } from './suggestAgentTeam';

/** The runs left that the composer shows: the organisation's pool on "deep" when it has one,
 * else today's, else this month's. */
export function teamRunsLeft(quota: AgentTeamQuota): {
  remaining: number;
  orgPool: boolean;
  hourlyRemaining: number | null;
} {
  const left = (limit: number, used: number) => Math.max(0, limit - used);
  const orgLimit = quota.orgMonthlyLimit ?? 0;
  const orgPool = quota.mode === 'deep' && orgLimit > 0;
  const remaining = orgPool
    ? left(orgLimit, quota.orgMonthlyUsed ?? 0)
    : quota.dailyLimit > 0
      ? left(quota.dailyLimit, quota.dailyUsed)
      : quota.monthlyLimit > 0
        ? left(quota.monthlyLimit, quota.monthlyUsed)
        : 0;
  return {
    remaining,
    orgPool,
    hourlyRemaining: quota.hourlyLimit > 0 ? left(quota.hourlyLimit, quota.hourlyUsed) : null,
  };
}

/** "20 left · 10/10 this hr": the runs left beside the toggle, in the page's language. */
export function runsLeftText(
  runs: ReturnType<typeof teamRunsLeft>,
  hourlyLimit: number,
  t: (key: TranslationKeyLike, params?: TranslationParams) => string,
): string {
  const left = t('agentTeams.composer.runsLeft', { remaining: runs.remaining });
  if (runs.hourlyRemaining === null) return left;
  const hour = t('agentTeams.composer.runsThisHour', {
    hourlyRemaining: runs.hourlyRemaining,
    hourlyLimit,
  });
  return `${left} · ${hour}`;
}

const MODE_KEYS = {
  deep: 'agentTeams.composer.modeDeep',
  standard: 'agentTeams.composer.modeStandard',
  taste: 'agentTeams.composer.modeTaste',
} as const;

export function AgentTeamComposerToggle({ composerText }: { composerText: string }) {
  const { t } = useLocale();
  const chat = useChatActions();
  const config = useChatState((state) => state.remoteAppConfig);
  const local = useLocalInferenceMode();
  const confidentialMode = useChatState((state) => state.confidentialModeEnabled);
  const accountTier = useChatState((state) => state.authAccountTier);
  const searchExperience = useThreadSearchExperience();
  const autoSuggest = useChatState((state) => state.agentTeamsAutoSuggestEnabled);
  const { on, quota, alert } = useAgentTeamSession();
  // Choosing local inference ends the session's team choice.
  useEffect(() => {
    if (local && on) agentTeamSession.setOn(false);
  }, [local, on]);
  if (config?.agentTeamsEnabled !== true) return null;

  const confidential = confidentialMode && !local;
  const allowed =
    confidential &&
    teamsAllowed({
      quota,
      accountTier: config.accountTier,
      confidential,
      agentTeamsEnabled: true,
    });
  const reason = quota ? blockingReason(quota) : null;
  const runs = quota && confidential ? teamRunsLeft(quota) : null;
  const tier = config.accountTier ?? accountTier;
  const capReached = reason === 'daily' || reason === 'monthly';

  const turn = (next: boolean) => {
    agentTeamSession.setOn(next);
    if (next && researchSearchAllowed(config) && searchExperience !== 'research')
      chat.setThreadSearchExperience('research');
  };
  const suggest = autoSuggest && !on && allowed && suggest_agent_team(composerText).suggest;

  const hints: { key: string; text: string }[] = [];
  if (runs)
    hints.push({
      key: 'runs',
      text: runs.orgPool
        ? t('agentTeams.composer.hintOrgPool', { remaining: runs.remaining })
        : t('agentTeams.composer.hintDaily', {
            remaining: runs.remaining,
            hourlyLimit: quota!.hourlyLimit,
            hourlyRemaining: runs.hourlyRemaining ?? 0,
          }),
    });
  if (reason === 'hourly')
    hints.push({ key: 'hourly', text: t('agentTeams.composer.hourlyCapHint') });
  if (reason === 'load_gate')
    hints.push({ key: 'gate', text: t('agentTeams.composer.loadGateHint') });
  if (!allowed && reason !== 'load_gate' && reason !== 'hourly')
    hints.push({ key: 'not', text: t('agentTeams.composer.notAllowed') });
  if (capReached && quota?.mode === 'taste' && tier === 'free')
    hints.push({ key: 'taste', text: t('agentTeams.error.quotaTaste') });
  if (capReached && quota?.mode === 'standard' && tier === 'pro')
    hints.push({ key: 'pro', text: t('agentTeams.error.quotaPro') });

  return (
    <div data-testid="agent-team-row" className="flex flex-col gap-1 text-xs">
      {alert ? (
        <AgentTeamsUpgradeAlert alert={alert} onDismiss={() => agentTeamSession.showAlert(null)} />
      ) : null}
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          data-testid="agent-team-toggle"
          aria-label={t('agentTeams.composer.enabledAria')}
          checked={on && allowed}
          disabled={!allowed}
          onChange={(event) => turn(event.target.checked)}
        />
        <span>
          {t('agentTeams.composer.label')}
          {quota && quota.mode !== 'off' ? ` (${t(MODE_KEYS[quota.mode])})` : ''}
          {runs ? ` (${runsLeftText(runs, quota!.hourlyLimit, t)})` : ''}
        </span>
      </label>
      {hints.map((hint) => (
        <p key={hint.key} className="text-muted-foreground">
          {hint.text}
        </p>
      ))}
      {suggest ? (
        <button
          type="button"
          data-testid="agent-team-suggest"
          className="self-start text-left underline"
          onClick={() => turn(true)}
        >
          {t('agentTeams.composer.suggestEnable')}
        </button>
      ) : null}
    </div>
  );
}
