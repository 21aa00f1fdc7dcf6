// The scheduled-tasks sheet of a chat: its tasks with their cadence, an editor, scheduling a run
// for a chosen time, the gateway's policy and the runs with their status.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useAuth, useAccountTier } from '@/auth/AuthContext';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { Sheet, SheetContent, SheetTitle } from '@/kit/Sheet';
import { useLocale } from '@/locales/LocaleContext';
import { useChatStorage } from './ChatStorageContext';
import {
  normalizeSchedule,
  scheduleInForce,
  taskSearchMode,
  type ScheduledState,
  type ScheduledTaskDefinition,
} from './scheduledState';
import { syncScheduledRuns } from './scheduledSync';
import { pageScheduledTasksClient } from './scheduledTasksGateway';
import type { SchedulePolicy } from './scheduledTasksClient';
import { runStatusText, shownDeferReason } from './scheduledTaskTexts';
import { scheduleTaskRun } from './scheduleRun';
import { cadenceLabel, formatRunTimeField, nextRunTime, parseRunTimeField } from './scheduleTime';
import { ScheduledTaskEditor, newTaskTemplate } from './ScheduledTaskEditor';

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function ScheduleSheet({
  open,
  chatId,
  onOpenChange,
  onTranscriptUpdated,
}: {
  open: boolean;
  chatId: string | null;
  onOpenChange: (open: boolean) => void;
  onTranscriptUpdated?: () => void;
}) {
  const { t } = useLocale();
  const { signedIn } = useAuth();
  const tier = useAccountTier();
  const storage = useChatStorage();
  const store = storage.chatStorage;
  const client = useMemo(() => pageScheduledTasksClient(t), [t]);
  const [state, setState] = useState<ScheduledState | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [policy, setPolicy] = useState<SchedulePolicy | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [runAtText, setRunAtText] = useState('');
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<ScheduledTaskDefinition | null>(null);

  const summary = storage.summaries?.find((s) => s.id === chatId);
  const selected = state?.taskDefinitions.find((task) => task.id === selectedId) ?? null;

  const afterSync = useCallback(
    (appended: number) => {
      if (appended > 0) {
        onTranscriptUpdated?.();
        void storage.refreshSessions();
      }
    },
    [onTranscriptUpdated, storage],
  );

  useEffect(() => {
    if (!open || !chatId || !signedIn) return;
    let cancelled = false;
    setNotice(null);
    setError(null);
    setLoadError(null);
    setLoading(true);
    void (async () => {
      const loaded = await store.getConversationScheduledState(chatId);
      if (cancelled) return;
      setState(loaded);
      setSelectedId((current) => current ?? loaded.taskDefinitions[0]?.id ?? null);
      const [policyResult, syncResult] = await Promise.allSettled([
        client.policy(),
        syncScheduledRuns(store, client, chatId, {
          appendCompletedToTranscript: true,
          refreshPendingContext: true,
          rescheduleRecurring: true,
          categoryPath: summary?.categoryPath ?? null,
        }),
      ]);
      if (cancelled) return;
      if (policyResult.status === 'fulfilled') setPolicy(policyResult.value.policy);
      if (syncResult.status === 'fulfilled') {
        setState(syncResult.value.state);
        afterSync(syncResult.value.messagesAppended);
      }
      const failures = [policyResult, syncResult]
        .filter((r): r is PromiseRejectedResult => r.status === 'rejected')
        .map((r) => message(r.reason));
      if (failures.length === 2) setLoadError(failures.join(' '));
      else if (failures.length === 1) setLoadError(`Could not refresh from server: ${failures[0]}`);
      setLoading(false);
    })().catch((e: unknown) => {
      if (!cancelled) {
        setLoadError(message(e));
        setLoading(false);
      }
    });
    return () => {
      cancelled = true;
    };
    // The sheet loads once per opening and chat.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, chatId, signedIn]);

  useEffect(() => {
    if (!open) {
      setState(null);
      setSelectedId(null);
      setEditing(null);
    }
  }, [open]);

  useEffect(() => {
    if (selected)
      setRunAtText(formatRunTimeField(nextRunTime(scheduleInForce(selected), new Date())));
  }, [selected]);

  const storeState = async (next: ScheduledState) => {
    if (!chatId) return;
    setState(next);
    await store.setConversationScheduledState(chatId, next);
  };

  const saveTask = async (task: ScheduledTaskDefinition) => {
    if (!state) return;
    const saved = { ...task, schedule: normalizeSchedule(task.schedule), updatedAt: Date.now() };
    const exists = state.taskDefinitions.some((d) => d.id === task.id);
    const taskDefinitions = exists
      ? state.taskDefinitions.map((d) => (d.id === task.id ? saved : d))
      : [...state.taskDefinitions, saved];
    await storeState({ ...state, taskDefinitions });
    setSelectedId(task.id);
    setEditing(null);
  };

  const deleteTask = async (taskId: string) => {
    if (!state) return;
    const taskDefinitions = state.taskDefinitions.filter((d) => d.id !== taskId);
    await storeState({ ...state, taskDefinitions });
    if (selectedId === taskId) setSelectedId(taskDefinitions[0]?.id ?? null);
  };

  const runAt = parseRunTimeField(runAtText);

  const schedule = async () => {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      const outcome = await scheduleTaskRun({
        store,
        client,
        chatId,
        policy,
        state,
        task: selected,
        runAt,
        categoryPath: summary?.categoryPath ?? null,
        t,
      });
      if (outcome.state) setState(outcome.state);
      if (outcome.ok) setNotice(outcome.notice);
      else setError(outcome.error);
      afterSync(1);
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
      void client.policy().then(
        (answer) => setPolicy(answer.policy),
        () => undefined,
      );
    }
  };

  const proTier = tier === 'pro' || tier === 'pro_plus';

  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent
        aria-describedby={undefined}
        data-testid="schedule-sheet"
        className="overflow-y-auto"
      >
        <SheetTitle>Scheduled tasks</SheetTitle>
        {!signedIn ? (
          <p className="text-sm text-muted-foreground">
            Sign in to define and schedule tasks on this conversation. Completed task output is
            saved in the chat transcript and used as context for later messages.
          </p>
        ) : !chatId ? (
          <p className="text-sm text-muted-foreground">
            Open a conversation to manage and schedule tasks.
          </p>
        ) : (
          <div className="flex flex-col gap-4 text-sm">
            <p className="text-muted-foreground">
              Pick a task and when to run it. Use Edit / New task for the full prompt editor.
            </p>
            {loading && <p data-testid="schedule-loading">Loading…</p>}
            {loadError && <p className="text-destructive">{loadError}</p>}
            {policy && (
              <div
                data-testid="schedule-policy"
                className="rounded-md border p-2 text-muted-foreground"
              >
                <p>
                  {!policy.canRunNow && policy.runBlockReason
                    ? `${shownDeferReason(policy.runBlockReason, t) ?? 'Deferred'}. Runs retry automatically.`
                    : 'Tasks run when the server is less busy and no live chat is in progress.'}
                </p>
                <p>
                  {`Schedules today: ${policy.schedulesLast24h} / ${proTier ? 'Pro limit' : policy.freeMaxSchedulesPer24h} (24h)`}
                </p>
                {policy.scheduleBlockReason && <p>{policy.scheduleBlockReason}</p>}
              </div>
            )}
            <section className="flex flex-col gap-2">
              <div className="flex items-center justify-between">
                <h3 className="font-medium">Tasks for this conversation</h3>
                <Button
                  size="sm"
                  variant="outline"
                  onClick={() => setEditing(newTaskTemplate(Date.now()))}
                >
                  New task
                </Button>
              </div>
              <p className="text-xs text-muted-foreground">
                Select a task to schedule. Edit opens a full editor for prompts, search, and
                cadence.
              </p>
              {state && state.taskDefinitions.length === 0 && (
                <p>No tasks yet. Add one to schedule work on this chat.</p>
              )}
              <ul className="flex flex-col gap-1" data-testid="schedule-tasks">
                {state?.taskDefinitions.map((task) => (
                  <li
                    key={task.id}
                    className={`flex items-center gap-2 rounded-md border p-2 ${task.id === selectedId ? 'border-primary' : ''}`}
                  >
                    <button
                      type="button"
                      className="flex min-w-0 flex-1 flex-col text-left"
                      data-testid="schedule-task"
                      data-task-id={task.id}
                      aria-pressed={task.id === selectedId}
                      onClick={() => setSelectedId(task.id)}
                    >
                      <span className="truncate font-medium">{task.title}</span>
                      <span className="text-xs text-muted-foreground">
                        {cadenceLabel(scheduleInForce(task))}
                      </span>
                    </button>
                    <Button
                      size="sm"
                      variant="ghost"
                      aria-label={`Edit ${task.title}`}
                      onClick={() => setEditing(task)}
                    >
                      Edit
                    </Button>
                    <Button
                      size="sm"
                      variant="ghost"
                      aria-label={`Delete ${task.title}`}
                      onClick={() => void deleteTask(task.id)}
                    >
                      Delete
                    </Button>
                  </li>
                ))}
              </ul>
            </section>
            {selected && (
              <section className="flex flex-col gap-2" data-testid="schedule-selected">
                {selected.description && (
                  <p className="text-muted-foreground">{selected.description}</p>
                )}
                <p>{`Cadence: ${cadenceLabel(scheduleInForce(selected))}`}</p>
                {taskSearchMode(selected) !== 'off' && (
                  <p>{`Web search: ${taskSearchMode(selected)} (gateway retrieves sources when this run fires)`}</p>
                )}
                <label className="flex flex-col gap-1">
                  <span>Run at (local time)</span>
                  <Input
                    data-testid="schedule-run-at"
                    value={runAtText}
                    onChange={(event) => setRunAtText(event.target.value)}
                  />
                </label>
                <div className="flex gap-2">
                  <Button
                    size="sm"
                    variant="outline"
                    onClick={() =>
                      setRunAtText(
                        formatRunTimeField(nextRunTime(scheduleInForce(selected), new Date())),
                      )
                    }
                  >
                    Next from cadence
                  </Button>
                  <Button
                    size="sm"
                    variant="outline"
                    data-testid="schedule-now"
                    onClick={() => setRunAtText(formatRunTimeField(new Date()))}
                  >
                    Now
                  </Button>
                </div>
                <Button
                  data-testid="schedule-submit"
                  disabled={busy || !runAt}
                  onClick={() => void schedule()}
                >
                  {busy ? 'Scheduling…' : `Schedule “${selected.title}”`}
                </Button>
              </section>
            )}
            {notice && (
              <p role="status" data-testid="schedule-notice">
                {notice}
              </p>
            )}
            {error && (
              <p role="alert" data-testid="schedule-error" className="text-destructive">
                {error}
              </p>
            )}
            {state && state.runs.length > 0 && (
              <section className="flex flex-col gap-1">
                <h3 className="font-medium">Runs</h3>
                <ul className="flex flex-col gap-1" data-testid="schedule-runs">
                  {state.runs.map((run) => {
                    const task = state.taskDefinitions.find((d) => d.id === run.taskDefinitionId);
                    return (
                      <li
                        key={run.id}
                        className="rounded-md border p-2"
                        data-testid="schedule-run"
                        data-status={run.status}
                      >
                        <div className="font-medium">{task?.title ?? run.taskDefinitionId}</div>
                        <div className="text-xs text-muted-foreground">
                          {runStatusText(run, t)}
                          {run.resultMessageId ? ' · in transcript' : ''}
                        </div>
                        {run.resultContent && (
                          <p className="whitespace-pre-wrap">{run.resultContent}</p>
                        )}
                      </li>
                    );
                  })}
                </ul>
              </section>
            )}
          </div>
        )}
        {editing && (
          <ScheduledTaskEditor
            task={editing}
            isNew={!state?.taskDefinitions.some((d) => d.id === editing.id)}
            onCancel={() => setEditing(null)}
            onSave={(task) => void saveTask(task)}
          />
        )}
      </SheetContent>
    </Sheet>
  );
}
