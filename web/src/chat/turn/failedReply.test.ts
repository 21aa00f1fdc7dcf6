import { describe, expect, it } from 'vitest';
import { translate } from '@/locales/i18n';
import { readAssistantMeta, withAssistantMeta } from '../reply/assistantMeta';
import { ReplyVerificationError } from '@/channel/replyVerification';
import { failedReplyOf } from './failedReply';
import { ChatStreamTimeoutError, ChatTurnDeadlineError } from './streamWatchdog';

const t = (key: string, params?: Record<string, string | number>) => translate('en', key, params);
const streamed = withAssistantMeta('Shown so far', {
  sourceCatalog: [{ title: 'A', url: 'https://a.example' }],
});

describe('a failed reply', () => {
  it.each([
    {
      name: 'a reply that failed its checks, in Chinese',
      error: new ReplyVerificationError('chain_mismatch', 'frame 1 chain mismatch', 'Opened'),
      confidential: true,
      locale: 'zh-CN' as const,
      body: '**Error** — 回复未通过验证，已被丢弃。',
      meta: { unverifiedText: 'Opened' },
    },
    {
      name: 'a confidential reply cut by the idle limit',
      error: new ChatStreamTimeoutError(30_000),
      confidential: true,
      locale: 'en' as const,
      body: '**Error** — No new tokens for 30s (network or model stalled).',
      meta: { unverifiedText: 'Shown so far' },
    },
    {
      name: 'a confidential turn past its deadline',
      error: new ChatTurnDeadlineError(3_600_000),
      confidential: true,
      locale: 'en' as const,
      body: '**Error** — The reply was still not finished after 60 minutes and was stopped.',
      meta: { unverifiedText: 'Shown so far' },
    },
    {
      name: 'a local turn past its deadline keeps its text as a timed-out reply',
      error: new ChatTurnDeadlineError(3_600_000),
      confidential: false,
      locale: 'en' as const,
      streamed: 'Shown so far',
      body: /^Shown so far\n\n\*Generation stopped: the reply stream timed out/,
      meta: { outputTruncated: true, truncationReason: 'timeout' },
    },
  ])('$name', ({ error, confidential, locale, body, meta, ...row }) => {
    const failed = failedReplyOf(error, {
      confidential,
      streamed: 'streamed' in row && row.streamed !== undefined ? row.streamed : streamed,
      t: (key, params) => translate(locale, key, params),
      locale,
    })!;
    const read = readAssistantMeta(failed.content);
    if (typeof body === 'string') expect(read.body).toBe(body);
    else expect(read.body).toMatch(body);
    expect(read.meta).toMatchObject(meta);
    if (confidential) expect(read.meta.sourceCatalog).toBeUndefined();
  });

  it('leaves other failures, and a confidential time-out before any text, to the turn', () => {
    const input = { confidential: true, streamed: '', t, locale: 'en' as const };
    expect(failedReplyOf(new Error('HTTP 503'), input)).toBeNull();
    expect(failedReplyOf(new ChatStreamTimeoutError(30_000), input)).toBeNull();
  });
});
