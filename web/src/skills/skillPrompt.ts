// How a skill reaches the model (a text block in front of the user's message), the draft a
// chat turn seeds, and the usage event of a message sent with a skill.
import { assistantAnswerText } from '@/chat/reply/storedReply';
import { postUsageEvent, usageEventUrl, type UsageMetrics } from '@/gateway/usageEvents';
import { merge_into_last_user_message, type ChatMessage } from '@/search/webToolGuidance';
import type { PendingSkill, SkillDraftForm } from './skillDraftForm';

export function formatSkillPrompt(skill: PendingSkill): string {
  const lines = [`# Skill: ${skill.title}`, '', skill.description.trim(), '', '## Steps'];
  skill.steps.forEach((step, index) => lines.push(`${index + 1}. ${step}`));
  lines.push('');
  lines.push(
    skill.kind === 'published'
      ? `_Skill id: ${skill.id} · version: ${skill.semver}_`
      : '_Local draft skill (not published to Arbello yet)_',
  );
  return lines.join('\n').trim();
}

export function applySkillToMessages(
  messages: ChatMessage[],
  skill: PendingSkill | null | undefined,
): ChatMessage[] {
  if (!skill) return messages;
  return merge_into_last_user_message(messages, formatSkillPrompt(skill));
}

/** The trimmed text, or its first n-1 code units (trailing blanks dropped) and "…". */
function cut(text: string, n: number): string {
  const trimmed = text.trim();
  if (trimmed.length <= n) return trimmed;
  return `${trimmed.slice(0, n - 1).trimEnd()}…`;
}

const LIST_LINE = /^(?:\d+[.)]|[-*•])\s/;
const BULLET = /^[-*•]\s+/;
const NUMBER = /^\d+[.)]\s*/;
const MAX_STEPS = 16;

function stepsFromAnswer(answer: string): string[] {
  const text = answer.trim();
  if (text === '') return [];
  const listed = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && LIST_LINE.test(line));
  if (listed.length >= 2)
    return listed
      .map((line) => line.replace(BULLET, '').replace(NUMBER, '').trim())
      .filter((step) => step !== '')
      .slice(0, MAX_STEPS)
      .map((step) => cut(step, 500));
  const paragraphs = text
    .split(/\n{2,}/)
    .map((part) => part.replace(/\s+/g, ' ').trim())
    .filter((part) => part !== '');
  if (paragraphs.length >= 2) return paragraphs.slice(0, MAX_STEPS).map((part) => cut(part, 500));
  return [cut(text, 500)];
}

/** The seed draft of "Save as skill": the user's request, the reply's steps. */
export function draftFromChatTurn(
  userText: string,
  assistantContent: string,
  chatTitle?: string | null,
): SkillDraftForm {
  const title = (chatTitle ?? '').trim();
  const firstLine = userText.split(/\r?\n/).find((line) => line.trim() !== '');
  const draftTitle = firstLine
    ? cut(firstLine, 72)
    : title !== ''
      ? cut(title, 72)
      : 'Chat procedure';
  const parts: string[] = [];
  if (title !== '') parts.push(`From chat: ${title}.`);
  if (userText.trim() !== '') parts.push(`Request: ${cut(userText, 180)}`);
  parts.push('Review and edit steps before publishing to Arbello.');
  return {
    title: draftTitle,
    description: cut(parts.join(' '), 280),
    stepsText: stepsFromAnswer(assistantAnswerText(assistantContent)).join('\n'),
  };
}

/** The usage record of a message sent with a skill: which skill, never its content. */
export function postSkillAttachEvent(metrics: UsageMetrics, skill: PendingSkill): void {
  const url = usageEventUrl(metrics.url, 'skill-attach');
  if (!url) return;
  const body: Record<string, string> =
    skill.kind === 'published'
      ? { skillKind: 'published', skillId: skill.id }
      : { skillKind: 'draft' };
  if (skill.kind === 'draft' && skill.publishedSkillId) body.parentSkillId = skill.publishedSkillId;
  if (metrics.accountTier) body.accountTier = metrics.accountTier;
  postUsageEvent(url, body);
}
