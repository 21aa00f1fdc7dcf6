// The rules of the application for a team plan: the form's starting values, the checks made
// before sending, and the gateway's refusals as texts.
import {
  emptyOrgApplication,
  isTeamIntent,
  isWorkEmail,
  minimumSeats,
  type OrgApplicationValues,
} from '@/auth/registrationRules';

export type TeamIntent = 'team' | 'enterprise';
export const TEAM_INTENTS: readonly TeamIntent[] = ['team', 'enterprise'];

export interface OrgApplicationStatus {
  status?: string;
  intent?: string;
  orgLegalName?: string;
  workEmailMasked?: string;
  rejectReason?: string;
}

export function readOrgApplicationStatus(value: unknown): OrgApplicationStatus | null {
  return value && typeof value === 'object' ? (value as OrgApplicationStatus) : null;
}

/** The intent a stored application preselects, if any. */
export function intentOfApplication(application: OrgApplicationStatus | null): TeamIntent | null {
  const intent = application?.intent ?? '';
  if (!isTeamIntent(intent)) return null;
  return intent === 'enterprise' ? 'enterprise' : 'team';
}

export function initialTeamApplication(
  intent: TeamIntent,
  accountEmail: string | undefined,
): OrgApplicationValues {
  const email = (accountEmail ?? '').trim().toLowerCase();
  return { ...emptyOrgApplication(intent), workEmail: isWorkEmail(email) ? email : '' };
}

/** The seat count after switching to `intent`: at least its minimum; a larger count stays. */
export function seatsForIntent(seatCount: string, intent: string): string {
  const seats = Number(seatCount);
  const minimum = minimumSeats(intent);
  return Number.isFinite(seats) && seats >= minimum ? seatCount : String(minimum);
}

/** The first client-side problem of a filled form, as a message key, or null. */
export function teamApplicationProblem(
  intent: string,
  values: OrgApplicationValues,
): string | null {
  if (!values.orgLegalName.trim()) return 'settings.billingTeamInvalidOrgName';
  if (!isWorkEmail(values.workEmail)) return 'settings.billingTeamConsumerEmail';
  const seats = Number(values.seatCount.trim() === '' ? NaN : values.seatCount);
  if (!Number.isFinite(seats) || seats < minimumSeats(intent))
    return 'settings.billingTeamSeatsTooLow';
  return null;
}

const TEAM_ERRORS: Record<string, string> = {
  consumer_email_not_allowed: 'settings.billingTeamConsumerEmail',
  invalid_work_email: 'settings.billingTeamInvalidWorkEmail',
  seat_count_below_minimum: 'settings.billingTeamSeatsTooLow',
  org_application_pending: 'settings.billingTeamPending',
  org_application_already_approved: 'settings.billingTeamApproved',
  verification_required: 'settings.billingVerifyRequired',
  invalid_org_legal_name: 'settings.billingTeamInvalidOrgName',
};

export function teamApplicationErrorKey(code: string): string {
  return Object.hasOwn(TEAM_ERRORS, code)
    ? (TEAM_ERRORS[code] as string)
    : 'settings.billingTeamError';
}

/** What is sent: trimmed fields, the work e-mail lower-cased, the seat count as a number. */
export function teamApplicationRecord(values: OrgApplicationValues): Record<string, unknown> {
  const optional = (text: string) => (text.trim() ? text.trim() : undefined);
  return {
    orgLegalName: values.orgLegalName.trim(),
    workEmail: values.workEmail.trim().toLowerCase(),
    seatCount: Number(values.seatCount),
    useCase: values.useCase.trim(),
    uscc: optional(values.uscc),
    nominator: optional(values.nominator),
    licenseBase64: values.licenseBase64,
    licenseMimeType: values.licenseMimeType,
    licenseFileName: values.licenseFileName,
  };
}
