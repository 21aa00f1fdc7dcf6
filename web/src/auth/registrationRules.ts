// Rules of the registration pages: sign-up intents, work e-mail, the licence file, the
// answer that decides on verification, and the sign-up attribution record.

export const INTENTS = [
  'individual_pro',
  'lab_solo',
  'team',
  'enterprise',
  'team_legal',
  'team_deals',
  'team_lab',
] as const;
export type SignupIntent = (typeof INTENTS)[number];

export const LISTED_INTENTS: Record<'personal' | 'teams', readonly SignupIntent[]> = {
  personal: ['individual_pro', 'lab_solo'],
  teams: ['team', 'enterprise'],
};

export function isSignupIntent(value: string | null | undefined): value is SignupIntent {
  return (INTENTS as readonly string[]).includes(value ?? '');
}

export function isTeamIntent(intent: string): boolean {
  return ['team', 'team_legal', 'team_deals', 'team_lab', 'enterprise'].includes(intent);
}

export function minimumSeats(intent: string): number {
  return intent === 'enterprise' ? 10 : 3;
}

export const MAX_SEATS = 500;

/** Large public mail services (global, Chinese and European). */
export const PERSONAL_MAIL_DOMAINS: readonly string[] = [
  'gmail.com',
  'googlemail.com',
  'outlook.com',
  'hotmail.com',
  'live.com',
  'msn.com',
  'yahoo.com',
  'ymail.com',
  'icloud.com',
  'me.com',
  'mac.com',
  'aol.com',
  'proton.me',
  'protonmail.com',
  'zoho.com',
  'gmx.com',
  'mail.com',
  'yandex.com',
  'qq.com',
  'foxmail.com',
  '163.com',
  '126.com',
  'yeah.net',
  'sina.com',
  'sohu.com',
  'aliyun.com',
  'gmx.de',
  'web.de',
  't-online.de',
  'orange.fr',
  'libero.it',
];

export function isWorkEmail(text: string): boolean {
  const email = text.trim().toLowerCase();
  if (email.length < 5 || !email.includes('@')) return false;
  const domain = email.slice(email.lastIndexOf('@') + 1);
  if (!domain) return false;
  return !PERSONAL_MAIL_DOMAINS.some(
    (personal) => domain === personal || domain.endsWith(`.${personal}`),
  );
}

export function needsVerification(answer: {
  skipVerification?: boolean;
  verificationRequired?: boolean;
}): boolean {
  return !(answer.skipVerification === true || answer.verificationRequired === false);
}

export const LICENSE_MAX_BYTES = 3 * 1024 * 1024;
export const LICENSE_TYPES = ['application/pdf', 'image/jpeg', 'image/png', 'image/webp'];

/** Why a licence file is refused ("tooLarge", "type"), or null when it is acceptable. */
export function licenseProblem(file: { size: number; type: string }): 'tooLarge' | 'type' | null {
  if (file.size > LICENSE_MAX_BYTES) return 'tooLarge';
  const type = file.type || 'application/pdf';
  return LICENSE_TYPES.includes(type) ? null : 'type';
}

export interface OrgApplicationValues {
  orgLegalName: string;
  workEmail: string;
  seatCount: string;
  useCase: string;
  uscc: string;
  nominator: string;
  licenseBase64?: string;
  licenseMimeType?: string;
  licenseFileName?: string;
}

export function emptyOrgApplication(intent: string): OrgApplicationValues {
  return {
    orgLegalName: '',
    workEmail: '',
    seatCount: String(minimumSeats(intent)),
    useCase: '',
    uscc: '',
    nominator: '',
  };
}

export function orgApplicationRecord(
  values: OrgApplicationValues,
  accountEmail: string,
): Record<string, unknown> {
  const optional = (text: string) => (text.trim() ? text.trim() : undefined);
  return {
    orgLegalName: values.orgLegalName.trim(),
    workEmail: (accountEmail.trim() || values.workEmail).trim(),
    seatCount: Number(values.seatCount),
    useCase: values.useCase,
    uscc: optional(values.uscc),
    nominator: optional(values.nominator),
    licenseBase64: values.licenseBase64,
    licenseMimeType: values.licenseMimeType,
    licenseFileName: values.licenseFileName,
  };
}

export function teamFormComplete(
  intent: string,
  values: OrgApplicationValues,
  accountEmail: string,
): boolean {
  if (!isTeamIntent(intent)) return true;
  const seats = Number(values.seatCount);
  return (
    values.orgLegalName.trim() !== '' &&
    values.seatCount.trim() !== '' &&
    Number.isFinite(seats) &&
    seats >= minimumSeats(intent) &&
    (accountEmail.trim() !== '' || values.workEmail.trim() !== '')
  );
}

export {
  ATTRIBUTION_TTL_MS,
  captureSignupAttribution,
  clearSignupAttribution,
  readSignupAttribution,
  SIGNUP_ATTRIBUTION_KEY,
  type SignupAttribution,
} from './signupAttribution';
