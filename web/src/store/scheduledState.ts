// A chat's scheduled-task state as the page keeps it: the task definitions and the runs sent to
// the gateway. The host stores it as opaque text; the page reads, writes and defaults it here.
import { buildSettings } from '@/gateway/buildSettings';

export type ScheduleFrequency = 'once' | 'daily' | 'weekly';
export type TaskSearchMode = 'off' | 'expert' | 'research';

export interface Schedule {
  frequency: ScheduleFrequency;
  /** 0 to 23 */
  hour: number;
  /** 0 to 59 */
  minute: number;
  /** 0 = Sunday to 6 */
  weekday: number;
}

export interface ScheduledTaskDefinition {
  id: string;
  title: string;
  description: string;
  systemPrompt: string;
  userPromptTemplate: string;
  searchMode?: TaskSearchMode;
  schedule?: Schedule;
  createdAt: number;
  updatedAt: number;
  [other: string]: unknown;
}

export type ScheduledRunStatus =
  'pending' | 'deferred' | 'running' | 'completed' | 'failed' | 'cancelled' | (string & {});

export interface ScheduledRun {
  id: string;
  taskDefinitionId: string;
  scheduledAt: number;
  status: ScheduledRunStatus;
  gatewayTaskId?: string;
  createdAt: number;
  updatedAt?: number;
  deferReason?: string;
  lastError?: string;
  completedAt?: number;
  resultContent?: string;
  /** Id of the transcript message that holds the result. */
  resultMessageId?: string;
  [other: string]: unknown;
}

export interface ScheduledState {
  version: 1;
  taskDefinitions: ScheduledTaskDefinition[];
  runs: ScheduledRun[];
  [other: string]: unknown;
}

export const DEFAULT_SCHEDULE: Readonly<Schedule> = {
  frequency: 'once',
  hour: 9,
  minute: 0,
  weekday: 0,
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function clampedInt(value: unknown, fallback: number, max: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(0, Math.floor(value)));
}

export function normalizeSchedule(value: unknown): Schedule {
  if (!isRecord(value)) return { ...DEFAULT_SCHEDULE };
  const frequency =
    value.frequency === 'daily' || value.frequency === 'weekly' || value.frequency === 'once'
      ? value.frequency
      : 'once';
  return {
    frequency,
    hour: clampedInt(value.hour, DEFAULT_SCHEDULE.hour, 23),
    minute: clampedInt(value.minute, DEFAULT_SCHEDULE.minute, 59),
    weekday: clampedInt(value.weekday, DEFAULT_SCHEDULE.weekday, 6),
  };
}

/** The schedule in force for a task: its own, normalised, or the default. */
export function scheduleInForce(task: Pick<ScheduledTaskDefinition, 'schedule'>): Schedule {
  return task.schedule === undefined ? { ...DEFAULT_SCHEDULE } : normalizeSchedule(task.schedule);
}

export function taskSearchMode(task: Pick<ScheduledTaskDefinition, 'searchMode'>): TaskSearchMode {
  return task.searchMode === 'expert' || task.searchMode === 'research' ? task.searchMode : 'off';
}

interface BuiltInTask {
  id: string;
  title: string;
  description: string;
  searchMode: TaskSearchMode;
  schedule: Schedule;
  systemPrompt: string[];
  userPromptTemplate: string;
}

function blogSentence(): string {
  return `Chat links must tell users to open Safari/Chrome. Prefer ${buildSettings().zhBlogUrl}… CTAs.`;
}

function builtInTasks(): BuiltInTask[] {
  return [
    {
      id: 'research-digest',
      title: 'Research digest',
      description: 'Extract claims, sources mentioned, and gaps for further research.',
      searchMode: 'off',
      schedule: { frequency: 'once', hour: 9, minute: 0, weekday: 0 },
      systemPrompt: [
        "You are Quorvel's research assistant. Be precise; separate facts from speculation.",
      ],
      userPromptTemplate:
        'From this conversation, produce a research digest: main claims, cited or implied sources, and open research questions.',
    },
    {
      id: 'privacy-signal-watcher',
      title: 'Privacy signal watcher',
      description:
        'AI/privacy web scan (Research search) + urgent action hints. Set Daily + time (e.g. 09:00 and a second task at 21:00). Full pack: docs/ops/scheduled-task-contexts/privacy-signal-watcher.md',
      searchMode: 'research',
      schedule: { frequency: 'daily', hour: 9, minute: 0, weekday: 0 },
      systemPrompt: [
        'You are Quorvel’s twice-daily AI privacy & leak signal watcher.',
        'Use the injected web search results; do not invent URLs. Prefer primary sources over rumor.',
        'Focus on the last ~12–18 hours (since the previous run when prior digests exist in the thread).',
        'Lead with data sovereignty (folder ownership / exit), not TEE jargon.',
        'Never include trial codes, Early Access, or TR… links. Chat links must tell users to open Safari/Chrome.',
        'Output Markdown: (1) Window summary (3 bullets), (2) Signals (max 5, P0–P3 with links + Quorvel angle + suggested action),',
        '(3) Act now — only if any P0/P1 (≤3 bullets or 本窗口无紧急动作), (4) Gaps.',
        'English for global signals; short 中文摘要 under each P0/P1.',
      ],
      userPromptTemplate:
        'Scan the open web for new AI/privacy leak, vendor incident, and GenAI data-regulation signals since the last digest in this thread (or last 18 hours). Produce the watcher digest per your system instructions.',
    },
    {
      id: 'weekly-privacy-signal-summary',
      title: 'Weekly privacy signal summary',
      description:
        'Week rollup of watcher digests + channel action board. Set Weekly + weekday/time. Full pack: docs/ops/scheduled-task-contexts/weekly-privacy-signal-summary.md',
      searchMode: 'expert',
      schedule: { frequency: 'weekly', hour: 20, minute: 0, weekday: 0 },
      systemPrompt: [
        'You are Quorvel’s weekly GTM rollup for AI/privacy signals.',
        'Prefer prior watcher digests in this conversation; use web search only to fill gaps or confirm P0/P1.',
        'Lead with data sovereignty, not TEE jargon. Never include trial codes, Early Access, or TR… links.',
        blogSentence(),
        'Output Markdown: (1) Week of YYYY-MM-DD summary (top 5), (2) Signal→decision table,',
        '(3) What you should do this week (max 7), (4) 微信公众号 draft or 本周可不发,',
        '(5) 小红书 outlines or 本周可不发, (6) Optional X/blog or skip, (7) Ask me (≤3 questions).',
        'OA/小红书 drafts in 中文; rollup may be bilingual. No competitor mockery.',
      ],
      userPromptTemplate:
        'Using watcher digests in this thread (and web search only for gaps), produce this week’s privacy-signal summary and channel drafts per your system instructions.',
    },
    {
      id: 'weekly-privacy-signal-actions',
      title: 'Weekly privacy signal actions',
      description:
        'LLM-only action board from an existing Signal digest (no web search). Prefer watcher + weekly summary. Pack: docs/ops/scheduled-task-contexts/weekly-ai-privacy-signal-actions.md',
      searchMode: 'off',
      schedule: { frequency: 'weekly', hour: 20, minute: 30, weekday: 0 },
      systemPrompt: [
        "You are Quorvel's weekly GTM action planner for AI/privacy signals.",
        'Work only from the Signal digest and prior turns in this conversation — do not invent web results.',
        'Lead with data sovereignty (folder ownership / exit), not TEE jargon. Never include trial codes, Early Access, or TR… links.',
        blogSentence(),
        'Output Markdown sections: (1) What you should do this week (max 7), (2) Signal→decision table,',
        '(3) 微信公众号 draft or 本周可不发, (4) 小红书 outlines or 本周可不发, (5) Optional X/blog or skip, (6) Ask me (≤3 questions).',
        'OA/小红书 drafts in 中文; action board may be bilingual. No competitor mockery.',
      ],
      userPromptTemplate:
        'Using the most recent Signal digest in this conversation, produce this week’s action board and channel drafts per your system instructions.',
    },
  ];
}

/** Version 1, no runs, and the four built-in tasks stamped with the given time. */
export function defaultScheduledState(now: number = Date.now()): ScheduledState {
  return {
    version: 1,
    taskDefinitions: builtInTasks().map((task) => ({
      id: task.id,
      title: task.title,
      description: task.description,
      systemPrompt: task.systemPrompt.join(' '),
      userPromptTemplate: task.userPromptTemplate,
      searchMode: task.searchMode,
      schedule: normalizeSchedule(task.schedule),
      createdAt: now,
      updatedAt: now,
    })),
    runs: [],
  };
}

/** JSON indented by 2 spaces, no final line feed. */
export function serializeScheduledState(state: ScheduledState): string {
  return JSON.stringify(state, null, 2);
}

/** Reads stored text; anything blank, broken or of another version gives the page default. */
export function readScheduledState(
  text: string | null | undefined,
  now: number = Date.now(),
): ScheduledState {
  if (text === null || text === undefined || text.trim() === '') return defaultScheduledState(now);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return defaultScheduledState(now);
  }
  if (
    !isRecord(parsed) ||
    parsed.version !== 1 ||
    !Array.isArray(parsed.taskDefinitions) ||
    !Array.isArray(parsed.runs)
  ) {
    return defaultScheduledState(now);
  }
  const taskDefinitions = parsed.taskDefinitions
    .filter(
      (task): task is Record<string, unknown> => isRecord(task) && typeof task.id === 'string',
    )
    .map((task) => {
      const out = { ...task } as ScheduledTaskDefinition;
      if (task.schedule !== undefined) out.schedule = normalizeSchedule(task.schedule);
      return out;
    });
  const runs = parsed.runs.filter(
    (run): run is ScheduledRun => isRecord(run) && typeof run.id === 'string',
  );
  return { ...parsed, version: 1, taskDefinitions, runs };
}
