// What the gateway's defer and failure texts become: what is stored with a run and what the
// user is shown. Internal load figures are never stored or shown.

export type Translate = (key: string, values?: Record<string, string | number>) => string;

const INTERNAL =
  /gateway load|tokens\/h|tokens\/|pre-task|with-task|peak|cap \d|%\s*of\s*peak|raise load|would raise|load_over_/i;
const PLAN_OR_QUOTA = /free plan|pro plan|quota|24 hours/i;
const LIGHTER_LOAD = /lighter load/i;
const LIVE_CHAT = /live chat/i;
const WAITING_LIVE_CHAT_EN = 'Waiting for your live chat to finish.';

export function isInternalLoadText(text: string): boolean {
  return INTERNAL.test(text);
}

/** The defer reason kept with a run, or undefined. */
export function storedDeferReason(
  reason: unknown,
  waitingLiveChat = WAITING_LIVE_CHAT_EN,
): string | undefined {
  if (typeof reason !== 'string' || reason.trim() === '') return undefined;
  if (LIVE_CHAT.test(reason)) return waitingLiveChat;
  if (!isInternalLoadText(reason) && !LIGHTER_LOAD.test(reason) && PLAN_OR_QUOTA.test(reason)) {
    return reason;
  }
  return undefined;
}

/** The defer reason to show, or null (the caller then shows "Deferred"). */
export function shownDeferReason(reason: string | null | undefined, t: Translate): string | null {
  if (!reason || reason.trim() === '') return null;
  if (LIVE_CHAT.test(reason)) return t('schedule.waitingLiveChat');
  if (PLAN_OR_QUOTA.test(reason)) return reason;
  if (LIGHTER_LOAD.test(reason)) return t('schedule.deferredLighterLoad');
  return null;
}

export function shownFailure(error: string | null | undefined, t: Translate): string | null {
  if (!error || error.trim() === '') return t('schedule.failureGeneric');
  if (PLAN_OR_QUOTA.test(error)) return error;
  if (isInternalLoadText(error)) return null;
  return error.length <= 160 ? error : t('schedule.failureGeneric');
}

export function runStatusText(
  run: { status: string; deferReason?: string; lastError?: string },
  t: Translate,
): string {
  switch (run.status) {
    case 'deferred':
      return shownDeferReason(run.deferReason, t) ?? t('schedule.status.deferred');
    case 'pending':
      return t('schedule.status.scheduled');
    case 'running':
      return t('schedule.status.running');
    case 'completed':
      return t('schedule.status.completed');
    case 'cancelled':
      return t('schedule.status.cancelled');
    case 'failed': {
      const failure = shownFailure(run.lastError, t);
      return failure ? `${t('schedule.status.failed')} · ${failure}` : t('schedule.status.failed');
    }
    default:
      return run.status;
  }
}
