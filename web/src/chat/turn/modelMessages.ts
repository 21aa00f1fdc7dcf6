// The conversation as the model sees it: stored messages turned into model messages, the one
// way context joins the last user message, the user meta comment of stored user messages, and
// the engine's form of a model id.
import type { ModelMessage } from '@/channel';
import { readAssistantMeta } from '../reply/assistantMeta';
import { historyAnswerText, isErrorReply } from '../reply/storedReply';
import type { ChatMessage } from './chatStore';

const USER_META = /\n*<!-- quorvel-user-meta: ([\s\S]*?) -->\n?$/;

export interface UserMetaAttachment {
  fileId: string;
  fileName: string;
  textQuality?: string;
  modality?: string;
}

export interface UserMetaUrlFetch {
  url: string;
  displayUrl?: string;
  status: 'ok' | 'failed' | 'fetching' | 'pending';
  error?: string;
  charCount?: number;
}

export interface UserMeta {
  attachments?: UserMetaAttachment[];
  urlFetches?: UserMetaUrlFetch[];
}

/** The stored content of a user message: the text, then the meta comment when it has any. */
export function userMessageContent(text: string, meta: UserMeta = {}): string {
  const out: UserMeta = {};
  const attachments = (meta.attachments ?? []).filter((a) => a.fileId && a.fileName);
  if (attachments.length > 0) out.attachments = attachments;
  if (meta.urlFetches && meta.urlFetches.length > 0) out.urlFetches = meta.urlFetches;
  if (!out.attachments && !out.urlFetches) return text;
  return `${text}\n\n<!-- quorvel-user-meta: ${JSON.stringify(out)} -->\n`;
}

export function userMessageBody(content: string): string {
  return content.replace(USER_META, '');
}

export function readUserMeta(content: string): UserMeta {
  const match = USER_META.exec(content);
  if (!match) return {};
  try {
    const parsed: unknown = JSON.parse(match[1]!);
    return typeof parsed === 'object' && parsed !== null ? (parsed as UserMeta) : {};
  } catch {
    return {};
  }
}

/** Context reaches the model only through here: it is put before the last user message. */
export function mergeIntoLastUserMessage(messages: ModelMessage[], text: string): ModelMessage[] {
  if (text.trim() === '') return messages;
  if (messages.length === 0) return [{ role: 'system', content: text }];
  const last = messages[messages.length - 1]!;
  if (last.role === 'user') {
    const old = typeof last.content === 'string' ? last.content : '';
    return [...messages.slice(0, -1), { ...last, content: `${text}\n\n---\n\n${old}` }];
  }
  return [...messages, { role: 'user', content: text }];
}

function clean(text: string): string {
  return text.replace(/\uFFFD/g, '');
}

export function historyToApiMessages(messages: readonly ChatMessage[]): ModelMessage[] {
  const out: ModelMessage[] = [];
  for (const message of messages) {
    if (message.role === 'user') {
      out.push({ role: 'user', content: clean(userMessageBody(message.content)) });
    } else if (message.role === 'assistant') {
      if (message.content.trim() !== '') {
        if (isErrorReply(message.content) || readAssistantMeta(message.content).meta.guardBlock)
          continue;
      }
      out.push({ role: 'assistant', content: clean(historyAnswerText(message.content)) });
    } else {
      out.push({ role: message.role, content: clean(message.content) });
    }
  }
  const last = out[out.length - 1];
  if (last && last.role === 'assistant' && last.content === '') out.pop();
  return out;
}

export const MODEL_SUFFIX = '@quorvel';

export function qualifyModelId(model: string): string {
  const trimmed = model.trim();
  if (trimmed === '') return `unknown${MODEL_SUFFIX}`;
  return trimmed.includes('@') ? trimmed : `${trimmed}${MODEL_SUFFIX}`;
}

function beforeAt(id: string): string {
  const at = id.indexOf('@');
  return at < 0 ? id : id.slice(0, at);
}

/** The engine's own id of the chosen model. */
export function engineModelId(model: string, engineModels: readonly string[]): string {
  const qualified = qualifyModelId(model);
  const found = engineModels.find((candidate) => {
    const q = qualifyModelId(candidate);
    return q === qualified || beforeAt(q) === beforeAt(qualified);
  });
  if (found) return qualifyModelId(found);
  if (engineModels.length > 0) return qualifyModelId(engineModels[0]!);
  return qualified;
}
