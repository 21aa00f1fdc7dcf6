import { describe, expect, it } from 'vitest';
import {
  isPreviewPassCode,
  previewBannerVisible,
  previewCodeForRegistration,
  readPreviewPassAttribution,
  registerPathWithPreviewCode,
  rememberPreviewPassCode,
} from '@/billing/previewPassCode';
import { previewEndReason } from '@/billing/PreviewEndedPage';
import { sessionLabel } from './accountSecurityRules';
import { usernameLongEnough, usernameMessage } from './registrationFields';
import { loadLocale, translate } from '@/locales/i18n';
import {
  captureSignupAttribution,
  isWorkEmail,
  licenseProblem,
  LICENSE_MAX_BYTES,
  minimumSeats,
  needsVerification,
  readSignupAttribution,
  teamFormComplete,
  emptyOrgApplication,
} from './registrationRules';
import {
  maskDestination,
  readPendingVerification,
  safeReturnPath,
  storePendingVerification,
} from './signInPieces';
import { shouldShowPasskeyNudge, passkeyUiEnabled, startPasskeyRegistration } from './passkeys';

describe('preview pass codes', () => {
  it.each([
    ['TR23456789', true],
    ['tr23456789', true],
    [' TRABCDEFGH ', true],
    ['TRABCDEFGO', false],
    ['TR2345678I', false],
    ['TR23456781', false],
    ['TR2345678', false],
    ['XX23456789', false],
  ])('%j → %s', (text, expected) => {
    expect(isPreviewPassCode(text)).toBe(expected);
  });

  it('remembers a code, reads back only well-formed records, and builds the registration link', () => {
    expect(registerPathWithPreviewCode()).toBe('/register');
    rememberPreviewPassCode('nonsense');
    expect(readPreviewPassAttribution()).toBeNull();
    rememberPreviewPassCode('tr23456789', 5);
    expect(readPreviewPassAttribution()).toEqual({ code: 'TR23456789', savedAt: 5 });
    expect(registerPathWithPreviewCode()).toBe('/register?from=TR23456789');
    expect(previewCodeForRegistration({ queryFrom: 'trabcdefgh' })).toBe('TRABCDEFGH');
    expect(previewCodeForRegistration({ queryFrom: 'bad', stateCode: 'TRZZZZZZZZ' })).toBe(
      'TRZZZZZZZZ',
    );
    expect(previewCodeForRegistration({})).toBe('TR23456789');
    window.localStorage.setItem('quorvel.previewPass.attribution', '{"code":"TROOOOOOOO"}');
    expect(readPreviewPassAttribution()).toBeNull();
  });

  it.each([
    [6, false],
    [5, true],
    [1, true],
    [0, false],
  ])('banner with %i messages left → %s', (left, shown) => {
    expect(
      previewBannerVisible(
        { id: 'u', accountKind: 'preview_pass', messagesRemaining: left },
        false,
      ),
    ).toBe(shown);
  });

  it('reads the end reason from the route state, then the query', () => {
    expect(previewEndReason({ reason: 'preview_pass_expired' }, '')).toBe('preview_pass_expired');
    expect(previewEndReason(null, '?reason=preview_pass_revoked')).toBe('preview_pass_revoked');
    expect(previewEndReason(undefined, '')).toBe('preview_pass_exhausted');
  });
});

describe('registration rules', () => {
  it.each([
    ['ada@company.com', true],
    ['ada@gmail.com', false],
    ['ada@mail.qq.com', false],
    ['ada@GMAIL.COM', false],
    ['a@b', false],
    ['nobody', false],
  ])('isWorkEmail(%j) → %s', (text, expected) => {
    expect(isWorkEmail(text)).toBe(expected);
  });

  it('checks licence size and type', () => {
    expect(licenseProblem({ size: LICENSE_MAX_BYTES, type: 'application/pdf' })).toBeNull();
    expect(licenseProblem({ size: LICENSE_MAX_BYTES + 1, type: 'application/pdf' })).toBe(
      'tooLarge',
    );
    expect(licenseProblem({ size: 10, type: '' })).toBeNull();
    expect(licenseProblem({ size: 10, type: 'image/gif' })).toBe('type');
  });

  it('needs the minimum seats of the intent', () => {
    expect(minimumSeats('enterprise')).toBe(10);
    expect(minimumSeats('team_legal')).toBe(3);
    const org = { ...emptyOrgApplication('enterprise'), orgLegalName: 'Acme', seatCount: '9' };
    expect(teamFormComplete('enterprise', org, 'ops@acme.com')).toBe(false);
    expect(teamFormComplete('enterprise', { ...org, seatCount: '10' }, 'ops@acme.com')).toBe(true);
    expect(teamFormComplete('individual_pro', org, '')).toBe(true);
  });

  it.each([
    [{ skipVerification: true }, false],
    [{ verificationRequired: false }, false],
    [{}, true],
    [{ verificationRequired: true }, true],
  ])('needsVerification(%j) → %s', (answer, expected) => {
    expect(needsVerification(answer)).toBe(expected);
  });

  it.each([
    [{ available: true, username: 'ada' }, '@ada is available', '@ada 可以使用'],
    [
      { available: false, reason: 'username_taken' },
      'Username is already taken',
      '该用户名已被占用',
    ],
    // The gateway's own reason is shown as it came in English and as the rule in Chinese.
    [
      { available: false, reason: 'invalid_username:Too short' },
      'Too short',
      '该用户名不符合规则：3–32 个字符（使用汉字时至少 2 个），只能使用字母、数字、下划线或汉字。',
    ],
    [{ available: false }, 'Username is not available', '该用户名不可用'],
  ])('user-name message %j', async (answer, english, chinese) => {
    await loadLocale('zh-CN');
    expect(usernameMessage(answer, (key, params) => translate('en', key, params), 'en')).toBe(
      english,
    );
    expect(usernameMessage(answer, (key, params) => translate('zh-CN', key, params), 'zh-CN')).toBe(
      chinese,
    );
  });

  it.each([
    ['ab', false],
    ['abc', true],
    ['测', false],
    ['测试', true],
    ['测试用户', true],
    ['a测', true],
  ])('user name %j is long enough to check: %s', (name, expected) => {
    expect(usernameLongEnough(name)).toBe(expected);
  });

  it('keeps the first attribution for 720 hours', () => {
    const page = {
      pathAndQuery: '/register?utm_source=a',
      search: '?utm_source=a',
      referrer: '',
      ownHost: 'app',
    };
    captureSignupAttribution(page, 1_000);
    captureSignupAttribution({ ...page, search: '?utm_source=b' }, 2_000);
    expect(readSignupAttribution(3_000)?.utmSource).toBe('a');
    expect(readSignupAttribution(1_000 + 720 * 3_600_000)).toBeNull();
    captureSignupAttribution(
      { pathAndQuery: '/', search: '', referrer: 'https://app/x', ownHost: 'app' },
      5_000,
    );
    expect(readSignupAttribution(5_000)).toBeNull();
  });
});

describe('sign-in pieces', () => {
  it.each([
    ['ada@example.com', undefined, 'ad***@example.com'],
    ['ab@example.com', undefined, 'a@example.com'],
    ['@example.com', undefined, null],
    [undefined, '+44 7700 900123', '+** **** **0123'],
    [undefined, '123', null],
    [undefined, undefined, null],
  ])('maskDestination(%j, %j) → %j', (email, phone, expected) => {
    expect(maskDestination(email, phone)).toBe(expected);
  });

  it.each([
    ['/account/security', '/account/security'],
    ['//evil.example.com', '/app'],
    ['https://evil.example.com', '/app'],
    [undefined, '/app'],
  ])('safeReturnPath(%j) → %j in a browser', (given, expected) => {
    expect(safeReturnPath(given)).toBe(expected);
  });

  it('reads back a pending verification only with a user id', () => {
    storePendingVerification({ userId: ' ', email: 'x' });
    expect(readPendingVerification()).toBeNull();
    storePendingVerification({ userId: 'u1', fromLogin: true });
    expect(readPendingVerification()).toEqual({ userId: 'u1', fromLogin: true });
  });

  it.each([
    [{ id: 's', clientLabel: ' Work laptop ' }, 'Work laptop'],
    [
      { id: 's', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/605.1.15' },
      'Quorvel Desktop · macOS',
    ],
    [
      { id: 's', userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) Safari/604.1' },
      'Quorvel Mobile · iOS',
    ],
    [
      { id: 's', userAgent: 'Mozilla/5.0 (X11; Linux) Chrome/120 Safari/537.36' },
      'Quorvel Web · Chrome',
    ],
    [{ id: 's', userAgent: 'x'.repeat(96) }, 'x'.repeat(96)],
    [{ id: 's', userAgent: 'x'.repeat(100) }, `${'x'.repeat(93)}…`],
    [{ id: 'sid-1' }, 'sid-1'],
  ])('sessionLabel %#', (session, label) => {
    expect(sessionLabel(session)).toBe(label);
  });
});

describe('passkeys on this platform', () => {
  it('stay hidden off Apple devices, where the browser cannot run a ceremony, and for users who have one', async () => {
    const mac = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)';
    expect(passkeyUiEnabled(mac)).toBe(false);
    await expect(startPasskeyRegistration({})).rejects.toThrow('webauthn_not_supported');
    const page = window as { PublicKeyCredential?: unknown };
    page.PublicKeyCredential = function PublicKeyCredential() {};
    try {
      expect(passkeyUiEnabled('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15')).toBe(false);
      expect(passkeyUiEnabled(mac)).toBe(true);
    } finally {
      delete page.PublicKeyCredential;
    }
    expect(shouldShowPasskeyNudge('u1', 1, true, true, false)).toBe(false);
    expect(shouldShowPasskeyNudge('u1', undefined, true, true, false)).toBe(true);
    expect(shouldShowPasskeyNudge('u1', 0, true, true, true)).toBe(false);
  });
});
