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

/** One limit: heading, explanation, allowed range, a number field, save and clear. */
function LimitField(props: {
  heading: string;
  description: string;
  range: string;
  label: string;
  min: number;
  max: number;
  step: number;
  testId: string;
  value: string;
  error: string;
  onEdit: (value: string) => void;
  saveLabel: string;
  onSave: () => void;
  clearLabel: string;
  onClear: () => void;
}) {
  return (
    <div className="flex flex-col gap-1">
      <h4 className="font-medium">{props.heading}</h4>
      <SettingsHint>{props.description}</SettingsHint>
      <SettingsHint>{props.range}</SettingsHint>
      <div className="flex gap-2">
        <Input
          type="number"
          min={props.min}
          max={props.max}
          step={props.step}
          aria-label={props.label}
          data-testid={`${props.testId}-input`}
          value={props.value}
          onChange={(e) => props.onEdit(e.target.value)}
        />
        <Button variant="outline" data-testid={`${props.testId}-save`} onClick={props.onSave}>
          {props.saveLabel}
        </Button>
        <Button variant="ghost" data-testid={`${props.testId}-clear`} onClick={props.onClear}>
          {props.clearLabel}
        </Button>
      </div>
      {props.error ? (
        <SettingsError testId={`${props.testId}-error`}>{props.error}</SettingsError>
      ) : null}
    </div>
  );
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

      <LimitField
        heading={t('settings.streamTimeoutHeading')}
        description={t('settings.streamTimeoutDesc')}
        range={t('settings.streamTimeoutRange', { min: MIN_SECONDS, max: MAX_SECONDS })}
        label={t('settings.streamTimeoutLabel')}
        min={MIN_SECONDS}
        max={MAX_SECONDS}
        step={1}
        testId="stream-timeout"
        value={seconds}
        error={secondsError}
        onEdit={(next) => {
          setSeconds(next);
          setSecondsError('');
        }}
        saveLabel={t('settings.streamTimeoutSave')}
        onSave={saveSeconds}
        clearLabel={t('settings.streamTimeoutClear')}
        onClear={clearSeconds}
      />
      <LimitField
        heading={t('settings.maxOutputTokensHeading')}
        description={t('settings.maxOutputTokensDesc')}
        range={t('settings.maxOutputTokensRange', {
          min: MIN_OUTPUT_TOKENS,
          max: MAX_OUTPUT_TOKENS,
        })}
        label={t('settings.maxOutputTokensLabel')}
        min={MIN_OUTPUT_TOKENS}
        max={MAX_OUTPUT_TOKENS}
        step={256}
        testId="max-tokens"
        value={tokens}
        error={tokensError}
        onEdit={(next) => {
          setTokens(next);
          setTokensError('');
        }}
        saveLabel={t('settings.maxOutputTokensSave')}
        onSave={saveTokens}
        clearLabel={t('settings.maxOutputTokensClear')}
        onClear={clearTokens}
      />
    </SettingsBlock>
  );
}
