// The user's message, stored with its meta (attachments) unless the send re-answers one that
// is stored already (regenerate, continue); while metrics are on, the send and its skill are
// reported, without waiting and without a word of the message.
import { postSkillAttachEvent } from '@/skills/skillPrompt';
import { reportSend, type UsageMetrics } from '@/gateway/usageEvents';
import { userMessageContent, type UserMetaAttachment } from '../modelMessages';
import type { Turn } from './turn';

/** The chat's folder goes with the record only when it was filed automatically. */
async function reportUsage({ env, entry, chatId }: Turn, metrics: UsageMetrics): Promise<void> {
  const summary = (await env.store.listSummaries()).find((s) => s.id === chatId);
  reportSend(
    metrics,
    summary && !summary.categoryPathManual ? (summary.categoryPath ?? null) : null,
  );
  if (entry.pendingSkill) postSkillAttachEvent(metrics, entry.pendingSkill);
}

/** Step: store the user message and show it. */
export async function storeUserMessage(turn: Turn): Promise<void> {
  const { env, entry, run, chatId } = turn;
  if (entry.skipAddUser) return;
  const attachments: UserMetaAttachment[] = entry.pendingAttachments.map((a) => ({
    fileId: a.fileId,
    fileName: a.fileName,
  }));
  const stored = await env.store.addMessage(chatId, {
    role: 'user',
    content: userMessageContent(entry.text, { attachments }),
    timestamp: env.now(),
  });
  turn.userStored = true;
  if (stored.notice) env.screen.alert(env.t('alert.chatCopyKeptTitle'), stored.notice);
  run.liveMessages = await env.store.getMessages(chatId);
  if (env.screen.activeChatId() === chatId) run.showLive(chatId, true);
  const metrics = env.metrics?.() ?? null;
  if (metrics)
    void reportUsage(turn, metrics).catch((error: unknown) => env.log?.('usage report', error));
}
