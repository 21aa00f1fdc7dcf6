// Fields of the registration forms: the user name with its live availability check, the route
// preview under the country, and the organisation application of team sign-ups.
import { useEffect, useState } from 'react';
import { Input } from '@/kit/Input';
import {
  identifierInputProps,
  lowercaseAsciiLetters,
  setLastCountry,
} from '@/kit/inputs/countries';
import { regionName } from '@/kit/inputs/countryNames';
import { useTransformedInput } from '@/kit/inputs/useTransformedInput';
import { mergeClassNames } from '@/kit/mergeClassNames';
import { useLocale } from '@/locales/LocaleContext';
import type { AppLocale, TranslationParams } from '@/locales/i18n';
import { checkUsernameAvailability, fetchRoutePreview } from './authClient';
import type { RoutePreview } from './authTypes';
import {
  licenseProblem,
  MAX_SEATS,
  minimumSeats,
  type OrgApplicationValues,
} from './registrationRules';

export const USERNAME_CHECK_DELAY_MS = 350;

interface AvailabilityAnswer {
  available?: boolean;
  username?: string;
  reason?: string;
}

type Availability =
  | { state: 'idle' }
  | { state: 'checking' }
  | { state: 'known'; available: boolean; answer: AvailabilityAnswer };

/**
 * The availability answer in words. A refusal with the gateway's own reason shows that reason in
 * English, the gateway's language; in another language it shows the rule in that language.
 */
export function usernameMessage(
  answer: AvailabilityAnswer,
  t: (key: string, params?: TranslationParams) => string,
  locale: AppLocale = 'en',
): string {
  if (answer.available)
    return t('auth.register.usernameAvailable', { username: answer.username ?? '' });
  const reason = answer.reason ?? '';
  if (reason === 'username_taken') return t('auth.register.usernameTaken');
  if (reason.startsWith('invalid_username:'))
    return locale === 'en'
      ? reason.slice('invalid_username:'.length)
      : t('auth.register.usernameRefused');
  return t('auth.register.usernameUnavailable');
}

const CHINESE_CHARACTER = /\p{Script=Han}/u;

/** Names are checked from 3 characters on, or from 2 when they hold a Chinese character. */
export function usernameLongEnough(name: string): boolean {
  return [...name].length >= (CHINESE_CHARACTER.test(name) ? 2 : 3);
}

export function UsernameField({
  value,
  onChange,
  onAvailabilityChange,
}: {
  value: string;
  onChange: (next: string) => void;
  onAvailabilityChange: (available: boolean | null) => void;
}) {
  const { t, locale } = useLocale();
  const [status, setStatus] = useState<Availability>({ state: 'idle' });
  const input = useTransformedInput(value, onChange, lowercaseAsciiLetters);

  useEffect(() => {
    const name = value.trim();
    if (!usernameLongEnough(name)) {
      setStatus({ state: 'idle' });
      onAvailabilityChange(null);
      return undefined;
    }
    let live = true;
    onAvailabilityChange(null);
    const timer = window.setTimeout(() => {
      setStatus({ state: 'checking' });
      checkUsernameAvailability(name).then(
        (answer) => {
          if (!live) return;
          setStatus({
            state: 'known',
            available: answer.available === true,
            answer,
          });
          onAvailabilityChange(answer.available === true);
        },
        () => {
          if (!live) return;
          setStatus({ state: 'idle' });
          onAvailabilityChange(null);
        },
      );
    }, USERNAME_CHECK_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [value, onAvailabilityChange]);

  const known = status.state === 'known' ? status : null;
  return (
    <div className="flex flex-col gap-1">
      <Input
        id="register-username"
        name="username"
        placeholder={t('auth.register.usernameLabel')}
        aria-label={t('auth.register.usernameLabel')}
        autoComplete="username"
        {...identifierInputProps}
        {...input}
        className={mergeClassNames(
          known && (known.available ? 'border-green-600' : 'border-destructive'),
        )}
      />
      <p
        data-testid="username-status"
        data-available={known ? String(known.available) : ''}
        className={mergeClassNames(
          'text-xs',
          known
            ? known.available
              ? 'text-green-600'
              : 'text-destructive'
            : 'text-muted-foreground',
        )}
      >
        {status.state === 'checking'
          ? t('auth.register.usernameChecking')
          : known
            ? usernameMessage(known.answer, t, locale)
            : t('auth.register.usernameHint')}
      </p>
    </div>
  );
}

/** The route preview for a chosen country; reports whether registration must happen elsewhere. */
export function RoutePreviewHint({
  country,
  onBlockedChange,
}: {
  country: string;
  onBlockedChange: (blocked: boolean) => void;
}) {
  const { t, locale } = useLocale();
  const [preview, setPreview] = useState<RoutePreview | null>(null);
  useEffect(() => {
    const code = country.trim();
    setPreview(null);
    onBlockedChange(false);
    if (!/^[A-Za-z]{2}$/.test(code)) return undefined;
    setLastCountry(code);
    let live = true;
    fetchRoutePreview(code).then(
      (answer) => {
        if (!live) return;
        setPreview(answer);
        onBlockedChange(answer.registerOnThisOrigin === false && Boolean(answer.authOrigin));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [country, onBlockedChange]);
  if (!preview) return null;
  const blocked = preview.registerOnThisOrigin === false && preview.authOrigin;
  return (
    <div className="flex flex-col gap-1 text-xs text-muted-foreground">
      <p data-testid="route-preview">
        {routePreviewText(preview, country.trim().toUpperCase(), t, locale)}
      </p>
      {blocked ? (
        <p className="text-destructive">
          {t('auth.register.crossOriginPrefix')}{' '}
          <a href={preview.authOrigin} className="underline">
            {preview.authOrigin}
          </a>
        </p>
      ) : null}
    </div>
  );
}

/**
 * The route preview's line: the gateway, its sign-in provider, its region and address. English
 * shows the gateway's own label and region as it sends them; another language names the gateway
 * from its own template and the country and region in that language.
 */
export function routePreviewText(
  preview: RoutePreview,
  country: string,
  t: (key: string, params?: TranslationParams) => string,
  locale: AppLocale,
): string {
  const idp = (preview.idp ?? '').toUpperCase();
  const region = preview.region ?? '';
  const address = preview.apiBaseUrl ? ` · ${preview.apiBaseUrl}` : '';
  if (locale === 'en') return `${preview.label ?? ''} → ${idp} (${region})${address}`;
  const regionText =
    region === 'global'
      ? t('auth.register.routeRegionGlobal')
      : /^[A-Za-z]{2}$/.test(region)
        ? regionName(region.toUpperCase(), locale)
        : region;
  return t('auth.register.routePreview', {
    gateway: t('auth.register.routeGateway', { country: regionName(country, locale) }),
    idp,
    region: regionText,
  }).concat(address);
}

function readFileBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = String(reader.result ?? '');
      resolve(text.slice(text.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

export function OrgApplicationForm({
  intent,
  workEmailLocked,
  value,
  onChange,
}: {
  intent: string;
  workEmailLocked?: string | undefined;
  value: OrgApplicationValues;
  onChange: (next: OrgApplicationValues) => void;
}) {
  const { t } = useLocale();
  const [fileError, setFileError] = useState('');
  const set = (patch: Partial<OrgApplicationValues>) => onChange({ ...value, ...patch });
  const minimum = minimumSeats(intent);

  const onFile = async (file: File | undefined) => {
    setFileError('');
    if (!file) {
      const { licenseBase64: _a, licenseMimeType: _b, licenseFileName: _c, ...rest } = value;
      void _a;
      void _b;
      void _c;
      onChange(rest);
      return;
    }
    const problem = licenseProblem(file);
    if (problem) {
      setFileError(
        t(
          problem === 'tooLarge'
            ? 'auth.register.org.licenseTooLarge'
            : 'auth.register.org.licenseType',
        ),
      );
      return;
    }
    set({
      licenseBase64: await readFileBase64(file),
      licenseMimeType: file.type || 'application/pdf',
      licenseFileName: file.name,
    });
  };

  return (
    <fieldset className="flex flex-col gap-2 rounded-md border p-3" data-testid="org-application">
      <legend className="px-1 text-sm font-medium">{t('auth.register.org.title')}</legend>
      <p className="text-xs text-muted-foreground">{t('auth.register.org.subtitle')}</p>
      <label className="text-sm">{t('auth.register.org.legalName')}</label>
      <Input
        autoComplete="organization"
        placeholder={t('auth.register.org.legalNamePlaceholder')}
        value={value.orgLegalName}
        onChange={(event) => set({ orgLegalName: event.target.value })}
      />
      <label className="text-sm">{t('auth.register.org.workEmail')}</label>
      <Input
        type="email"
        autoComplete="work email"
        placeholder="you@company.com"
        readOnly={Boolean(workEmailLocked)}
        className={workEmailLocked ? 'opacity-60' : undefined}
        value={workEmailLocked ?? value.workEmail}
        onChange={(event) => set({ workEmail: event.target.value })}
      />
      <p className="text-xs text-muted-foreground">{t('auth.register.org.workEmailHint')}</p>
      <label className="text-sm">{t('auth.register.org.seats')}</label>
      <Input
        type="number"
        inputMode="numeric"
        min={minimum}
        max={MAX_SEATS}
        name="seatCount"
        value={value.seatCount}
        onChange={(event) => set({ seatCount: event.target.value })}
      />
      <p className="text-xs text-muted-foreground">
        {t('auth.register.org.seatsHint', { min: minimum })}
      </p>
      <label className="text-sm">{t('auth.register.org.useCase')}</label>
      <Input
        placeholder={t('auth.register.org.useCasePlaceholder')}
        value={value.useCase}
        onChange={(event) => set({ useCase: event.target.value })}
      />
      <label className="text-sm">{t('auth.register.org.uscc')}</label>
      <Input
        placeholder={t('auth.register.org.usccPlaceholder')}
        value={value.uscc}
        onChange={(event) => set({ uscc: event.target.value })}
      />
      <label className="text-sm">{t('auth.register.org.nominator')}</label>
      <Input
        placeholder={t('auth.register.org.nominatorPlaceholder')}
        value={value.nominator}
        onChange={(event) => set({ nominator: event.target.value })}
      />
      <label className="text-sm">{t('auth.register.org.licenseOptional')}</label>
      <input
        type="file"
        accept=".pdf,image/jpeg,image/png,image/webp"
        onChange={(event) => void onFile(event.target.files?.[0])}
      />
      {value.licenseFileName ? <p className="text-xs">{value.licenseFileName}</p> : null}
      {fileError ? <p className="text-xs text-destructive">{fileError}</p> : null}
    </fieldset>
  );
}
