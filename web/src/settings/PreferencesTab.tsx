// Settings → General → Preferences: language, appearance, environment, reply limits and the
// agent-team suggestion switch.
import { useChat, type ChatContextValue } from '@/chat/ChatContext';
import { useTheme } from '@/kit/theme/ThemeContext';
import type { ThemePreference } from '@/kit/theme/themeRules';
import type { LocalePreference } from '@/locales/i18n';
import { useLocale, type LocaleContextValue } from '@/locales/LocaleContext';
import { ReplyLimitsPanel } from './ReplyLimitsPanel';
import { SettingsBlock, SettingsHint, settingsSelectClass } from './settingsBlocks';

function environmentText(t: LocaleContextValue['t'], chat: ChatContextValue): string {
  if (chat.isDesktop)
    return t('settings.envRunningIn', { env: t('nav.envDesktop') }) + t('settings.envDesktop');
  if (chat.isNativeMobile)
    return (
      t('settings.envRunningIn', { env: t('nav.envMobile') }) +
      t(chat.mobileChatDataPath ? 'settings.envMobileApp' : 'settings.envMobileAppNoFolder')
    );
  return (
    t('settings.envRunningIn', { env: t('nav.envWeb') }) +
    t('settings.envWeb', { days: chat.webHistoryTtlDays })
  );
}

export function PreferencesTab({ sheetOpen }: { sheetOpen: boolean }) {
  const { t, preference, setPreference } = useLocale();
  const theme = useTheme();
  const chat = useChat();
  return (
    <div className="flex flex-col gap-5" data-testid="settings-preferences">
      <SettingsBlock heading={t('settings.language')}>
        <select
          data-testid="settings-language"
          aria-label={t('settings.language')}
          className={settingsSelectClass}
          value={preference}
          onChange={(e) => setPreference(e.target.value as LocalePreference)}
        >
          <option value="auto">{t('settings.languageAuto')}</option>
          <option value="en">{t('settings.languageEn')}</option>
          <option value="zh-CN">{t('settings.languageZh')}</option>
        </select>
      </SettingsBlock>
      <SettingsBlock heading={t('settings.appearance')}>
        <SettingsHint>{t('settings.appearanceHint')}</SettingsHint>
        <select
          data-testid="settings-theme"
          aria-label={t('settings.appearance')}
          className={settingsSelectClass}
          value={theme.preference}
          onChange={(e) => theme.setPreference(e.target.value as ThemePreference)}
        >
          <option value="auto">{t('settings.appearanceAuto')}</option>
          <option value="light">{t('settings.appearanceLight')}</option>
          <option value="dark">{t('settings.appearanceDark')}</option>
        </select>
      </SettingsBlock>
      <SettingsBlock heading={t('settings.environment')}>
        <p className="text-muted-foreground" data-testid="settings-environment">
          {environmentText(t, chat)}
        </p>
      </SettingsBlock>
      <ReplyLimitsPanel sheetOpen={sheetOpen} />
      {chat.remoteAppConfig?.agentTeamsEnabled === true ? (
        <SettingsBlock heading={t('settings.agentTeamsHeading')} testId="agent-teams-suggest">
          <SettingsHint>{t('settings.agentTeamsAutoSuggestDesc')}</SettingsHint>
          <label className="flex items-center gap-2">
            <input
              type="checkbox"
              checked={chat.agentTeamsAutoSuggestEnabled}
              onChange={(e) => chat.setAgentTeamsAutoSuggestEnabled(e.target.checked)}
            />
            {t('settings.agentTeamsAutoSuggestLabel')}
          </label>
        </SettingsBlock>
      ) : null}
    </div>
  );
}
