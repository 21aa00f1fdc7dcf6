// Shared readings of stored chat values that every store back end applies the same way.
import { normalizeCategoryPath } from './categoryPath';
import type { ChatMessage, ChatSummary, SearchExperience } from './chatStore';

/** Timestamp ascending; on a tie a user message first; then id by locale comparison. */
export function compareChatMessages(a: ChatMessage, b: ChatMessage): number {
  if (a.timestamp !== b.timestamp) return a.timestamp - b.timestamp;
  const aUser = a.role === 'user';
  const bUser = b.role === 'user';
  if (aUser !== bUser) return aUser ? -1 : 1;
  return a.id.localeCompare(b.id);
}

export function sortChatMessages(messages: readonly ChatMessage[]): ChatMessage[] {
  return [...messages].sort(compareChatMessages);
}

/** Exactly the four stored members of a message, whatever else the source carried. */
export function toChatMessage(raw: {
  id: string;
  role: string;
  content: string;
  timestamp: number;
}): ChatMessage {
  return { id: raw.id, role: raw.role, content: raw.content, timestamp: raw.timestamp };
}

/** "research" stays; "expert", "fast" and "auto" read as "expert"; anything else as none. */
export function readSearchExperience(value: unknown): SearchExperience | null {
  if (value === 'research') return 'research';
  if (value === 'expert' || value === 'fast' || value === 'auto') return 'expert';
  return null;
}

export interface RawChatSummary {
  id: string;
  title: string;
  updatedAt: number;
  preview: string;
  expiresAt?: number | null;
  categoryPath?: unknown;
  categoryPathManual?: unknown;
  categoryAutoAtUserTurns?: unknown;
  scheduleHub?: unknown;
  folderKey?: unknown;
  problem?: unknown;
}

/** A summary with only the optional members that carry something. */
export function toChatSummary(raw: RawChatSummary): ChatSummary {
  const out: ChatSummary = {
    id: raw.id,
    title: raw.title,
    updatedAt: raw.updatedAt,
    preview: raw.preview,
    expiresAt: typeof raw.expiresAt === 'number' ? raw.expiresAt : null,
  };
  if (Array.isArray(raw.categoryPath)) {
    const path = normalizeCategoryPath(
      raw.categoryPath.filter((segment): segment is string => typeof segment === 'string'),
    );
    if (path.length > 0) out.categoryPath = path;
  }
  if (raw.categoryPathManual === true) out.categoryPathManual = true;
  if (typeof raw.categoryAutoAtUserTurns === 'number' && raw.categoryAutoAtUserTurns > 0) {
    out.categoryAutoAtUserTurns = raw.categoryAutoAtUserTurns;
  }
  if (raw.scheduleHub === true) out.scheduleHub = true;
  if (typeof raw.folderKey === 'string' && raw.folderKey !== '') out.folderKey = raw.folderKey;
  if (typeof raw.problem === 'string' && raw.problem !== '') out.problem = raw.problem;
  return out;
}

export const PREVIEW_MAX_UNITS = 72;

/** The list preview of a message text: trimmed, cut to 72 UTF-16 units with "…". */
export function previewOf(content: string): string {
  const trimmed = content.trim();
  if (trimmed.length <= PREVIEW_MAX_UNITS) return trimmed;
  return `${trimmed.slice(0, PREVIEW_MAX_UNITS)}…`;
}
