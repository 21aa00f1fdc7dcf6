// The messages waiting for the running turn: move, edit or delete each one.
import { useState } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import type { QueueEntryView } from '../turn/chatTurnRunner';

export interface QueueOperations {
  move(id: string, direction: 'up' | 'down'): void;
  update(id: string, text: string): void;
  remove(id: string): void;
}

function QueueRow({
  entry,
  first,
  last,
  operations,
}: {
  entry: QueueEntryView;
  first: boolean;
  last: boolean;
  operations: QueueOperations;
}) {
  const { t } = useLocale();
  const [editing, setEditing] = useState<string | null>(null);
  if (editing !== null)
    return (
      <li className="flex flex-col gap-1" data-testid="queued-message">
        <textarea
          aria-label={t('chat.queuedPromptEditor')}
          data-testid="queued-editor"
          value={editing}
          onChange={(event) => setEditing(event.target.value)}
          className="min-h-16 w-full rounded-md border border-input bg-transparent p-2 text-sm"
        />
        <div className="flex justify-end gap-1">
          <Button type="button" variant="ghost" size="sm" onClick={() => setEditing(null)}>
            {t('chat.cancel')}
          </Button>
          <Button
            type="button"
            size="sm"
            data-testid="queued-save"
            onClick={() => {
              operations.update(entry.id, editing);
              setEditing(null);
            }}
          >
            {t('common.save')}
          </Button>
        </div>
      </li>
    );
  return (
    <li className="flex items-center gap-1" data-testid="queued-message" data-queue-id={entry.id}>
      <span className="min-w-0 flex-1 truncate text-sm" title={entry.text}>
        {entry.text}
      </span>
      <Button
        type="button"
        variant="ghost"
        size="sm"
        disabled={first}
        data-testid="queued-up"
        onClick={() => operations.move(entry.id, 'up')}
      >
        {t('chat.queuedMoveUp')}
      </Button>
      <Button
        type="button"
        variant="ghost"
        size="sm"
        disabled={last}
        data-testid="queued-down"
        onClick={() => operations.move(entry.id, 'down')}
      >
        {t('chat.queuedMoveDown')}
      </Button>
      <Button
        type="button"
        variant="ghost"
        size="sm"
        data-testid="queued-edit"
        onClick={() => setEditing(entry.text)}
      >
        {t('chat.queuedEdit')}
      </Button>
      <Button
        type="button"
        variant="ghost"
        size="sm"
        data-testid="queued-delete"
        onClick={() => operations.remove(entry.id)}
      >
        {t('chat.queuedDelete')}
      </Button>
    </li>
  );
}

export function QueueEditor({
  queue,
  operations,
}: {
  queue: readonly QueueEntryView[];
  operations: QueueOperations;
}) {
  const { t } = useLocale();
  if (queue.length === 0) return null;
  return (
    <section data-testid="queue-editor" className="flex flex-col gap-1 rounded-md border p-2">
      <div className="text-xs font-medium text-muted-foreground">
        {t('chat.queuedMessages', { count: queue.length })}
      </div>
      <ul aria-label={t('chat.queuedListAria')} className="flex flex-col gap-1">
        {queue.map((entry, index) => (
          <QueueRow
            key={entry.id}
            entry={entry}
            first={index === 0}
            last={index === queue.length - 1}
            operations={operations}
          />
        ))}
      </ul>
    </section>
  );
}
