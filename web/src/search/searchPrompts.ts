// The questions a search asks before anything leaves the page: the review of the prepared
// search terms and the consent to send a redacted copy of the message to an endpoint. One
// question is shown at a time, first in first out; the send waits for the answer.
import type { ConsentAnswer, ConsentRequest } from './pipeline/consent';
import type { PreviewChoice, QueriesPreviewRequest } from './toolLoop';

export type SearchPrompt =
  | { id: number; kind: 'preview'; request: QueriesPreviewRequest }
  | { id: number; kind: 'consent'; request: ConsentRequest };

interface Pending {
  prompt: SearchPrompt;
  resolve: (answer: PreviewChoice | ConsentAnswer) => void;
  timer: ReturnType<typeof setTimeout> | null;
}

type Listener = (shown: SearchPrompt | null) => void;

/** What an unanswered question counts as (Escape, a click outside, the consent's time limit). */
export function dismissedAnswer(prompt: SearchPrompt): PreviewChoice | ConsentAnswer {
  return prompt.kind === 'preview' ? 'edit_message' : 'deny';
}

export class SearchPromptQueue {
  private readonly queue: Pending[] = [];
  private shown: Pending | null = null;
  private readonly listeners = new Set<Listener>();
  private nextId = 1;

  reviewQueries(request: QueriesPreviewRequest): Promise<PreviewChoice> {
    return this.ask({ id: this.nextId++, kind: 'preview', request }) as Promise<PreviewChoice>;
  }

  askConsent(request: ConsentRequest): Promise<ConsentAnswer> {
    return this.ask({ id: this.nextId++, kind: 'consent', request }) as Promise<ConsentAnswer>;
  }

  /** Answers the question shown (`id`); a late answer to an earlier one is ignored. */
  answer(id: number, answer: PreviewChoice | ConsentAnswer): void {
    const shown = this.shown;
    if (!shown || shown.prompt.id !== id) return;
    if (shown.timer) clearTimeout(shown.timer);
    this.shown = null;
    shown.resolve(answer);
    this.showNext();
  }

  current(): SearchPrompt | null {
    return this.shown?.prompt ?? null;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private ask(prompt: SearchPrompt): Promise<PreviewChoice | ConsentAnswer> {
    return new Promise((resolve) => {
      this.queue.push({ prompt, resolve, timer: null });
      if (!this.shown) this.showNext();
    });
  }

  private showNext(): void {
    this.shown = this.queue.shift() ?? null;
    const shown = this.shown;
    // A consent not given in time is no consent.
    if (shown && shown.prompt.kind === 'consent' && shown.prompt.request.timeoutMs > 0) {
      const { id } = shown.prompt;
      shown.timer = setTimeout(() => this.answer(id, 'deny'), shown.prompt.request.timeoutMs);
    }
    for (const listener of this.listeners) listener(this.current());
  }
}

export const searchPrompts = new SearchPromptQueue();
