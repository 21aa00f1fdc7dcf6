// The full editor of one scheduled task: title, description, web search, cadence and prompts.
import { useId, useState } from 'react';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { ModalScrim } from '@/kit/ModalScrim';
import {
  DEFAULT_SCHEDULE,
  normalizeSchedule,
  scheduleInForce,
  taskSearchMode,
  type ScheduleFrequency,
  type ScheduledTaskDefinition,
  type TaskSearchMode,
} from './scheduledState';
import { cadenceLabel } from './scheduleTime';

const WEEKDAY_NAMES = [
  'Sunday',
  'Monday',
  'Tuesday',
  'Wednesday',
  'Thursday',
  'Friday',
  'Saturday',
];

export function newTaskTemplate(now: number): ScheduledTaskDefinition {
  return {
    id: globalThis.crypto.randomUUID(),
    title: 'New task',
    description: '',
    systemPrompt:
      "You are Quorvel's scheduled assistant. Use the conversation context below. Match the conversation language.",
    userPromptTemplate: 'Complete the task using the conversation snapshot below.',
    searchMode: 'off',
    schedule: { ...DEFAULT_SCHEDULE },
    createdAt: now,
    updatedAt: now,
  };
}

export function ScheduledTaskEditor({
  task,
  isNew,
  onSave,
  onCancel,
}: {
  task: ScheduledTaskDefinition;
  isNew: boolean;
  onSave: (task: ScheduledTaskDefinition) => void;
  onCancel: () => void;
}) {
  const titleId = useId();
  const [draft, setDraft] = useState(() => ({
    ...task,
    searchMode: taskSearchMode(task),
    schedule: scheduleInForce(task),
  }));
  const schedule = normalizeSchedule(draft.schedule);
  const field = 'flex flex-col gap-1 text-sm';
  const area = 'min-h-20 rounded-md border bg-background p-2 text-sm';
  return (
    <ModalScrim testId="task-editor-scrim" busy={false} onCancel={onCancel}>
      <form
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-testid="task-editor"
        className="flex max-h-[90vh] w-full max-w-lg flex-col gap-3 overflow-y-auto rounded-lg border bg-background p-4"
        onKeyDown={(event) => {
          if (event.key === 'Escape') onCancel();
        }}
        onSubmit={(event) => {
          event.preventDefault();
          if (!draft.title.trim()) return;
          onSave({
            ...draft,
            title: draft.title.trim(),
            description: draft.description.trim(),
            systemPrompt: draft.systemPrompt.trim(),
            userPromptTemplate: draft.userPromptTemplate.trim(),
            schedule,
          });
        }}
      >
        <h2 id={titleId} className="font-semibold">
          {isNew ? 'New scheduled task' : `Edit “${task.title.trim()}”`}
        </h2>
        <p className="text-sm text-muted-foreground">
          Prompts, web search, and cadence — saved with this conversation.
        </p>
        <label className={field}>
          Title
          <Input
            value={draft.title}
            onChange={(e) => setDraft({ ...draft, title: e.target.value })}
          />
        </label>
        <label className={field}>
          Description
          <Input
            placeholder="Short note for you (optional)"
            value={draft.description}
            onChange={(e) => setDraft({ ...draft, description: e.target.value })}
          />
        </label>
        <label className={field}>
          Web search (gateway run)
          <select
            className="rounded-md border bg-background p-2"
            value={draft.searchMode}
            onChange={(e) => setDraft({ ...draft, searchMode: e.target.value as TaskSearchMode })}
          >
            <option value="off">Off</option>
            <option value="expert">Standard (3 queries + snippets)</option>
            <option value="research">Research (6 queries + snippets)</option>
          </select>
        </label>
        <fieldset className="flex flex-col gap-2 rounded-md border p-2 text-sm">
          <legend>Schedule</legend>
          <label className={field}>
            Frequency
            <select
              className="rounded-md border bg-background p-2"
              value={schedule.frequency}
              onChange={(e) =>
                setDraft({
                  ...draft,
                  schedule: { ...schedule, frequency: e.target.value as ScheduleFrequency },
                })
              }
            >
              <option value="once">Once</option>
              <option value="daily">Daily</option>
              <option value="weekly">Weekly</option>
            </select>
          </label>
          <label className={field}>
            Hour (0–23)
            <Input
              type="number"
              min={0}
              max={23}
              value={schedule.hour}
              onChange={(e) =>
                setDraft({ ...draft, schedule: { ...schedule, hour: Number(e.target.value) } })
              }
            />
          </label>
          <label className={field}>
            Minute (0–59)
            <Input
              type="number"
              min={0}
              max={59}
              value={schedule.minute}
              onChange={(e) =>
                setDraft({ ...draft, schedule: { ...schedule, minute: Number(e.target.value) } })
              }
            />
          </label>
          {schedule.frequency === 'weekly' && (
            <label className={field}>
              Weekday
              <select
                className="rounded-md border bg-background p-2"
                value={schedule.weekday}
                onChange={(e) =>
                  setDraft({ ...draft, schedule: { ...schedule, weekday: Number(e.target.value) } })
                }
              >
                {WEEKDAY_NAMES.map((name, i) => (
                  <option key={name} value={i}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
          )}
          <p className="text-muted-foreground">{cadenceLabel(schedule)}</p>
        </fieldset>
        <label className={field}>
          System prompt
          <textarea
            className={area}
            value={draft.systemPrompt}
            onChange={(e) => setDraft({ ...draft, systemPrompt: e.target.value })}
          />
        </label>
        <label className={field}>
          User instruction
          <textarea
            className={area}
            value={draft.userPromptTemplate}
            onChange={(e) => setDraft({ ...draft, userPromptTemplate: e.target.value })}
          />
          <span className="text-xs text-muted-foreground">
            Conversation transcript is appended automatically at run time.
          </span>
        </label>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <Button type="submit" disabled={!draft.title.trim()}>
            Save task
          </Button>
        </div>
      </form>
    </ModalScrim>
  );
}
