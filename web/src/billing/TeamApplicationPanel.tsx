// The application for a team plan inside the billing block: its state, and the form to apply.
import { useCallback, useEffect, useState } from 'react';
import { fetchOrgApplicationMe, submitOrgApplication } from '@/auth/authClient';
import { OrgApplicationForm } from '@/auth/registrationFields';
import type { OrgApplicationValues } from '@/auth/registrationRules';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { SettingsError, SettingsHint, settingsSelectClass } from '@/settings/settingsBlocks';
import {
  initialTeamApplication,
  intentOfApplication,
  readOrgApplicationStatus,
  seatsForIntent,
  TEAM_INTENTS,
  teamApplicationErrorKey,
  teamApplicationProblem,
  teamApplicationRecord,
  type OrgApplicationStatus,
  type TeamIntent,
} from './teamApplication';

export function TeamApplicationPanel({
  accountEmail,
  forceOpen = false,
}: {
  accountEmail?: string | undefined;
  forceOpen?: boolean;
}) {
  const { t } = useLocale();
  const [open, setOpen] = useState(forceOpen);
  const [intent, setIntent] = useState<TeamIntent>('team');
  const [values, setValues] = useState<OrgApplicationValues>(() =>
    initialTeamApplication('team', accountEmail),
  );
  const [application, setApplication] = useState<OrgApplicationStatus | null>(null);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [message, setMessage] = useState('');

  useEffect(() => {
    if (forceOpen) setOpen(true);
  }, [forceOpen]);

  const load = useCallback(async () => {
    setLoading(true);
    setMessage('');
    try {
      const answer = await fetchOrgApplicationMe();
      const stored = readOrgApplicationStatus(answer.application);
      setApplication(stored);
      if (stored?.status === 'pending' || stored?.status === 'approved') setOpen(true);
      const storedIntent = intentOfApplication(stored);
      if (storedIntent) {
        setIntent(storedIntent);
        setValues((current) => ({
          ...current,
          seatCount: seatsForIntent(current.seatCount, storedIntent),
        }));
      }
    } catch {
      // the panel offers the form as for an account without an application
    } finally {
      setLoaded(true);
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (open && !loaded && !loading) void load();
  }, [open, loaded, loading, load]);

  const changeIntent = (next: TeamIntent) => {
    setIntent(next);
    setValues((current) => ({ ...current, seatCount: seatsForIntent(current.seatCount, next) }));
  };

  const submit = async () => {
    setMessage('');
    setSubmitting(true);
    try {
      const problem = teamApplicationProblem(intent, values);
      if (problem) {
        setMessage(t(problem));
        return;
      }
      const answer = await submitOrgApplication({
        intent,
        orgApplication: teamApplicationRecord(values),
      });
      setApplication(readOrgApplicationStatus(answer.application));
    } catch (failure) {
      setMessage(t(teamApplicationErrorKey(failure instanceof Error ? failure.message : '')));
    } finally {
      setSubmitting(false);
    }
  };

  if (!open) {
    return (
      <div className="flex flex-col gap-1" data-testid="team-apply" data-open="false">
        <Button
          variant="ghost"
          className="w-full border"
          data-testid="team-apply-open"
          disabled={loading}
          onClick={() => setOpen(true)}
        >
          {t('settings.billingTeamCta')}
        </Button>
        <SettingsHint>{t('settings.billingTeamHint')}</SettingsHint>
      </div>
    );
  }

  const status = application?.status;
  const showForm = status !== 'pending' && status !== 'approved';
  return (
    <div
      className="flex flex-col gap-2 rounded-md border p-3"
      data-testid="team-apply"
      data-open="true"
    >
      <div className="flex items-start justify-between gap-2">
        <div>
          <p className="font-medium">{t('settings.billingTeamApplyTitle')}</p>
          <SettingsHint>{t('settings.billingTeamApplyLead')}</SettingsHint>
        </div>
        <Button size="sm" variant="ghost" onClick={() => setOpen(false)}>
          {t('settings.billingTeamBack')}
        </Button>
      </div>
      {loading ? <SettingsHint>{t('settings.billingTeamLoading')}</SettingsHint> : null}
      {status === 'pending' ? (
        <p data-testid="team-apply-state">
          {t('settings.billingTeamPendingDetail', {
            org: application?.orgLegalName ?? '',
            email: application?.workEmailMasked ?? '',
          })}
        </p>
      ) : null}
      {status === 'approved' ? (
        <p data-testid="team-apply-state">{t('settings.billingTeamApproved')}</p>
      ) : null}
      {status === 'rejected' ? (
        <p data-testid="team-apply-state">
          {t('settings.billingTeamRejected', {
            reason: application?.rejectReason?.trim() || t('settings.billingTeamRejectedNoReason'),
          })}
        </p>
      ) : null}
      {showForm ? (
        <>
          <label className="flex flex-col gap-1 text-sm">
            <span>{t('settings.billingTeamIntentLabel')}</span>
            <select
              aria-label={t('settings.billingTeamIntentLabel')}
              data-testid="team-apply-intent"
              className={settingsSelectClass}
              value={intent}
              disabled={submitting}
              onChange={(event) => changeIntent(event.target.value as TeamIntent)}
            >
              {TEAM_INTENTS.map((option) => (
                <option key={option} value={option}>
                  {t(`auth.register.intent.${option}`)}
                </option>
              ))}
            </select>
          </label>
          <SettingsHint>{t(`auth.register.intentHint.${intent}`)}</SettingsHint>
          <OrgApplicationForm intent={intent} value={values} onChange={setValues} />
          <Button
            className="w-full"
            data-testid="team-apply-submit"
            disabled={submitting}
            onClick={() => void submit()}
          >
            {submitting ? t('settings.billingTeamSubmitBusy') : t('settings.billingTeamSubmit')}
          </Button>
        </>
      ) : null}
      {message ? <SettingsError testId="team-apply-error">{message}</SettingsError> : null}
      <Button variant="outline" className="w-full" onClick={() => setOpen(false)}>
        {t('settings.billingTeamBack')}
      </Button>
    </div>
  );
}
