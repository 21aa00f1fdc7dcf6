// Yes-or-no questions for the whole page, asked one at a time in the order they came: the asker
// waits for the answer, a dialog shows the question in front and is told when it changes.

interface Pending<Q> {
  question: Q;
  answer: (yes: boolean) => void;
}

type Listener<Q> = (shown: Q | null) => void;

export class AnswerQueue<Q> {
  private readonly queue: Pending<Q>[] = [];
  private shown: Pending<Q> | null = null;
  private readonly listeners = new Set<Listener<Q>>();

  /** Resolves true when the user says yes; false when they decline or dismiss the question. */
  ask(question: Q): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      this.queue.push({ question, answer: resolve });
      if (!this.shown) this.showNext();
    });
  }

  /** Answers the question in front; `isShown` ignores a late answer meant for an earlier one. */
  answer(yes: boolean, isShown: (question: Q) => boolean = () => true): void {
    const shown = this.shown;
    if (!shown || !isShown(shown.question)) return;
    this.shown = null;
    shown.answer(yes);
    this.showNext();
  }

  current(): Q | null {
    return this.shown?.question ?? null;
  }

  /** How many questions wait behind the one in front. */
  get waiting(): number {
    return this.queue.length;
  }

  subscribe(listener: Listener<Q>): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private showNext(): void {
    this.shown = this.queue.shift() ?? null;
    for (const listener of this.listeners) listener(this.current());
  }
}
