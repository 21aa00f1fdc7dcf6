// How a context note joins the outgoing request: in front of the last user message,
// separated from it by a rule.
import type { ModelMessage } from './kivChatRequest';

export function mergeIntoLastUserMessage(messages: ModelMessage[], note: string): ModelMessage[] {
  const text = note.trim();
  if (text === '') return messages;
  if (messages.length === 0) return [{ role: 'system', content: text }];
  const last = messages[messages.length - 1]!;
  if (last.role !== 'user') return [...messages, { role: 'user', content: text }];
  const merged: ModelMessage = { ...last };
  if (typeof last.content === 'string') merged.content = `${text}\n\n---\n\n${last.content}`;
  else merged.content = [{ type: 'text', text: `${text}\n\n---\n\n` }, ...last.content];
  return [...messages.slice(0, -1), merged];
}
