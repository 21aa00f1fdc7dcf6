// What the model is told about the web tools of a turn: the calendar line, the guidance
// text, their merge into the last user message, the repair of a query whose day lost a
// digit, and the "### Web sources" list appended to the final reply.
import { sendDebugBeacon } from '@/diagnostics/developerTrace';
import type { SearchHit } from './searchHits';

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant' | 'tool';
  content: string;
  tool_calls?: ToolCall[];
  tool_call_id?: string;
  name?: string;
}

export interface ToolCall {
  id?: string;
  type?: 'function';
  function?: { name?: string; arguments?: string };
}

const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

const pad2 = (n: number) => String(n).padStart(2, '0');

export function isoDay(now: Date): string {
  return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function repair_query_day(query: string, now: Date = new Date()): string {
  const day = now.getDate();
  if (day < 10 || !query) return query;
  const year = now.getFullYear();
  const month = now.getMonth() + 1;
  const mm = pad2(month);
  const d = Math.floor(day / 10);
  const iso = isoDay(now);
  let out = query
    .replace(new RegExp(`(?<![\\w-])${year}-${mm}-${d}(?!\\d)`, 'g'), iso)
    .replace(new RegExp(`(?<![\\w-])${year}-${mm}-0${d}(?![\\w-])`, 'g'), iso);
  const long = MONTHS[month - 1]!;
  for (const name of [long, long.slice(0, 3)]) {
    const n = escapeRegExp(name);
    out = out
      .replace(
        new RegExp(`\\b(${n})\\s+${d}(?:st|nd|rd|th)?,?\\s+${year}\\b`, 'gi'),
        (_m, month: string) => `${month} ${day} ${year}`,
      )
      .replace(
        new RegExp(`\\b${d}(?:st|nd|rd|th)?\\s+(${n}),?\\s+${year}\\b`, 'gi'),
        (_m, month: string) => `${day} ${month} ${year}`,
      );
  }
  return out.replace(
    new RegExp(`${year}年(0?${month})月${d}日`, 'g'),
    (_m, m: string) => `${year}年${m}月${day}日`,
  );
}

export function formatClientCalendarHint(now: Date = new Date(), locale?: string): string {
  let weekday: string;
  try {
    weekday = now.toLocaleDateString(locale, { weekday: 'long' });
  } catch {
    weekday = now.toLocaleDateString(undefined, { weekday: 'long' });
  }
  const day = now.getDate();
  const year = now.getFullYear();
  const hint =
    `Today's date (client local): ${isoDay(now)} (${weekday}; ${day} ${MONTHS[now.getMonth()]} ${year}). ` +
    `Copy this calendar day exactly — including both digits of the day when it is 10–31 ` +
    `(write the full day number, e.g. ${day}). ` +
    `This wall-clock date is authoritative NOW (including the year ${year}). ` +
    `Treat it as the real current calendar day for “today”, “this week”, and “latest”. ` +
    `Do not assume your training-cutoff year, and never refuse a request because this client ` +
    `date is “in the future”, “has not arrived”, or “time has not come”.`;
  sendDebugBeacon('A', 'client-calendar-hint', 'formatClientCalendarHint', 'calendar hint built', {
    ymd: isoDay(now),
    dayOfMonth: day,
    month: now.getMonth() + 1,
    year,
    weekday,
    hint,
  });
  return hint;
}

export function build_web_tools_guidance(options: {
  research: boolean;
  now?: Date;
  locale?: string;
}): string {
  const tools = options.research ? '`web_search` and `fetch_url`' : '`web_search`';
  const lines = [
    formatClientCalendarHint(options.now, options.locale),
    'Quorvel web tools (this turn):',
    `- You have live web access via ${tools}. Quorvel runs them on the client and returns results in follow-up tool messages.`,
    '- Call `web_search` only when the user asks for current events, “today”/“latest” news, live prices, or facts after your knowledge cutoff. Do **not** search for greetings, small talk, or “hi”/“hello” alone — just reply normally.',
    '- When you do search, prefer queries that include the **full** client date from the date line above (YYYY-MM-DD or “11 September 2026”), not the year alone and never drop a digit from the day (not “1 September” when today is the 11th). Do not claim you lack internet or cannot browse.',
    '- When copying numbers, dates, sizes, or IDs from the prompt or tool results, keep **every** digit (do not shorten 11→1, 200k→20k, etc.).',
    ...(options.research
      ? [
          '- After search hits, use `fetch_url` on primary / official pages when you need full-page evidence.',
        ]
      : []),
    '- Prefer concrete search queries; cite returned sources with inline `[n]` when a numbered list is provided.',
    '- If `web_search` returns no_hits or search_failed, do not retry the same (or trivially rephrased) query; answer with what you have or say search failed.',
  ];
  return lines.join('\n');
}

export function merge_into_last_user_message(
  messages: readonly ChatMessage[],
  note: string,
): ChatMessage[] {
  const trimmed = note.trim();
  if (!trimmed) return [...messages];
  if (messages.length === 0) return [{ role: 'system', content: trimmed }];
  const last = messages[messages.length - 1]!;
  if (last.role === 'user')
    return [...messages.slice(0, -1), { ...last, content: `${trimmed}\n\n---\n\n${last.content}` }];
  return [...messages, { role: 'user', content: trimmed }];
}

export function injectMainModelSearchToolsGuidance(
  messages: readonly ChatMessage[],
  options: { research: boolean; now?: Date; locale?: string },
): ChatMessage[] {
  const guidance = build_web_tools_guidance(options);
  sendDebugBeacon(
    'A',
    'search-tools-guidance',
    'injectMainModelSearchToolsGuidance',
    'tools guidance injected (calendar + web tools)',
    {
      research: options.research,
      guidanceHead: guidance.slice(0, 220),
      ymdInGuidance:
        /Today's date \(client local\): (\d{4}-\d{2}-\d{2})/.exec(guidance)?.[1] ?? null,
      msgCount: messages.length,
    },
  );
  return merge_into_last_user_message(messages, guidance);
}

const REPLY_META_COMMENT = /<!--\s*quorvel-meta:\s*\{[\s\S]*?\}\s*-->\s*$/;

export function append_web_sources(
  text: string,
  options: { hits: readonly SearchHit[]; skipped?: boolean },
): string {
  const hits = options.hits.slice(0, 12);
  if (options.skipped || hits.length === 0) return text;
  if (text.includes('\n### Web sources\n')) return text;
  const cited: number[] = [];
  for (const match of text.matchAll(/\[(\d{1,3})\](?!\()/g)) {
    const n = Number(match[1]);
    if (n >= 1 && n <= hits.length && !cited.includes(n)) cited.push(n);
  }
  const numbers = cited.length > 0 ? cited : hits.map((_hit, index) => index + 1);
  const lines = numbers.map((n) => {
    const hit = hits[n - 1]!;
    return `[${n}] ${hit.title || 'Untitled'} — ${hit.url}`;
  });
  // A reply's metadata comment stays last, where its reader looks for it.
  const meta = REPLY_META_COMMENT.exec(text);
  const body = meta ? text.slice(0, meta.index).trimEnd() : text;
  const sources = `${body}\n\n### Web sources\n${lines.join('\n')}\n`;
  return meta ? `${sources}\n${meta[0].trim()}\n` : sources;
}
