// Settings → General → Preferences: thinking mode, the idle limit of a streamed reply and the
// maximum reply length.
import { useEffect, useState } from 'react';
import { useAuth } from '@/auth/AuthContext';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { useLocale } from '@/locales/LocaleContext';
import {
  leadingInteger,
  MAX_OUTPUT_TOKENS,
  MAX_STREAM_TIMEOUT_MS,
  MIN_OUTPUT_TOKENS,
  MIN_STREAM_TIMEOUT_MS,
  readStreamIdleTimeoutMs,
  resolveMaxOutputTokens,
  writeMaxOutputTokensOverride,
  writeStreamIdleTimeoutOverride,
} from './replySettings';
import { SettingsBlock, SettingsError, SettingsHint } from './settingsBlocks';
import { ThinkingModeControl } from './ThinkingModeControl';

const MIN_SECONDS = MIN_STREAM_TIMEOUT_MS / 1000;
const MAX_SECONDS = MAX_STREAM_TIMEOUT_MS / 1000;

function storedSeconds(): string {
  return String(Math.round(readStreamIdleTimeoutMs() / 1000));
}

export function ReplyLimitsPanel({ sheetOpen }: { sheetOpen: boolean }) {
  const { t } = useLocale();
  const { user } = useAuth();
  // Signed in: the account's tier ("free" when it names none); signed out: no tier.
  const tier = user ? (user.accountTier ?? 'free') : null;
  const [seconds, setSeconds] = useState(storedSeconds);
  const [secondsError, setSecondsError] = useState('');
  const [tokens, setTokens] = useState(() => String(resolveMaxOutputTokens({ accountTier: tier })));
  const [tokensError, setTokensError] = useState('');

  useEffect(() => {
    if (!sheetOpen) return;
    setSeconds(storedSeconds());
    setTokens(String(resolveMaxOutputTokens({ accountTier: tier })));
  }, [sheetOpen, tier]);

  const saveSeconds = () => {
    const value = leadingInteger(seconds);
    if (value === null) {
      setSecondsError(t('settings.streamTimeoutInvalidSec'));
      return;
    }
    const ms = value * 1000;
    if (ms < MIN_STREAM_TIMEOUT_MS || ms > MAX_STREAM_TIMEOUT_MS) {
      setSecondsError(
        t('settings.streamTimeoutOutOfRange', { min: MIN_SECONDS, max: MAX_SECONDS }),
      );
      return;
    }
    writeStreamIdleTimeoutOverride(ms);
    setSeconds(storedSeconds());
    setSecondsError('');
  };

  const clearSeconds = () => {
    writeStreamIdleTimeoutOverride(null);
    setSeconds(storedSeconds());
    setSecondsError('');
  };

  const saveTokens = () => {
    const value = leadingInteger(tokens);
    if (value === null) {
      setTokensError(t('settings.maxOutputTokensInvalid'));
      return;
    }
    if (value < MIN_OUTPUT_TOKENS || value > MAX_OUTPUT_TOKENS) {
      setTokensError(
        t('settings.maxOutputTokensOutOfRange', { min: MIN_OUTPUT_TOKENS, max: MAX_OUTPUT_TOKENS }),
      );
      return;
    }
    writeMaxOutputTokensOverride(value);
    setTokens(String(resolveMaxOutputTokens({ accountTier: tier })));
    setTokensError('');
  };

  const clearTokens = () => {
    writeMaxOutputTokensOverride(null);
    setTokens(String(resolveMaxOutputTokens({ accountTier: tier })));
    setTokensError('');
  };

  return (
    <SettingsBlock heading={t('settings.replyLimitsHeading')} testId="reply-limits">
      <SettingsHint>{t('settings.replyLimitsDesc')}</SettingsHint>
      <ThinkingModeControl sheetOpen={sheetOpen} nested />

      <div className="flex flex-col gap-1">
        <h4 className="font-medium">{t('settings.streamTimeoutHeading')}</h4>
        <SettingsHint>{t('settings.streamTimeoutDesc')}</SettingsHint>
        <SettingsHint>
          {t('settings.streamTimeoutRange', { min: MIN_SECONDS, max: MAX_SECONDS })}
        </SettingsHint>
        <div className="flex gap-2">
          <Input
            type="number"
            min={MIN_SECONDS}
            max={MAX_SECONDS}
            step={1}
            aria-label={t('settings.streamTimeoutLabel')}
            data-testid="stream-timeout-input"
            value={seconds}
            onChange={(e) => {
              setSeconds(e.target.value);
              setSecondsError('');
            }}
          />
          <Button variant="outline" data-testid="stream-timeout-save" onClick={saveSeconds}>
            {t('settings.streamTimeoutSave')}
          </Button>
          <Button variant="ghost" onClick={clearSeconds}>
            {t('settings.streamTimeoutClear')}
          </Button>
        </div>
        {secondsError ? (
          <SettingsError testId="stream-timeout-error">{secondsError}</SettingsError>
        ) : null}
      </div>

      <div className="flex flex-col gap-1">
        <h4 className="font-medium">{t('settings.maxOutputTokensHeading')}</h4>
        <SettingsHint>{t('settings.maxOutputTokensDesc')}</SettingsHint>
        <SettingsHint>
          {t('settings.maxOutputTokensRange', { min: MIN_OUTPUT_TOKENS, max: MAX_OUTPUT_TOKENS })}
        </SettingsHint>
        <div className="flex gap-2">
          <Input
            type="number"
            min={MIN_OUTPUT_TOKENS}
            max={MAX_OUTPUT_TOKENS}
            step={256}
            aria-label={t('settings.maxOutputTokensLabel')}
            data-testid="max-tokens-input"
            value={tokens}
            onChange={(e) => {
              setTokens(e.target.value);
              setTokensError('');
            }}
          />
          <Button variant="outline" data-testid="max-tokens-save" onClick={saveTokens}>
            {t('settings.maxOutputTokensSave')}
          </Button>
          <Button variant="ghost" data-testid="max-tokens-clear" onClick={clearTokens}>
            {t('settings.maxOutputTokensClear')}
          </Button>
        </div>
        {tokensError ? (
          <SettingsError testId="max-tokens-error">{tokensError}</SettingsError>
        ) : null}
      </div>
    </SettingsBlock>
  );
}
