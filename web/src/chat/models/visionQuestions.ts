// The questions a send asks about the pictures it carries (switch to a model that reads them,
// or send the text alone): one first-in-first-out queue for the window, one question shown at
// a time, answered in the app's own dialog; the send waits for the answer.

export interface VisionQuestion {
  id: number;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
}

interface Pending {
  question: VisionQuestion;
  answer: (yes: boolean) => void;
}

type Listener = (shown: VisionQuestion | null) => void;

export class VisionQuestionQueue {
  private readonly queue: Pending[] = [];
  private shown: Pending | null = null;
  private readonly listeners = new Set<Listener>();
  private nextId = 1;

  /** True when the user confirms; false when they decline or dismiss the question. */
  ask(input: Omit<VisionQuestion, 'id'>): Promise<boolean> {
    const question = { ...input, id: this.nextId++ };
    return new Promise<boolean>((resolve) => {
      this.queue.push({ question, answer: resolve });
      if (!this.shown) this.showNext();
    });
  }

  /** Answers the question shown (`id`); a late answer to an earlier one is ignored. */
  answer(id: number, yes: boolean): void {
    const shown = this.shown;
    if (!shown || shown.question.id !== id) return;
    this.shown = null;
    shown.answer(yes);
    this.showNext();
  }

  current(): VisionQuestion | null {
    return this.shown?.question ?? null;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private showNext(): void {
    this.shown = this.queue.shift() ?? null;
    for (const listener of this.listeners) listener(this.current());
  }
}

export const visionQuestions = new VisionQuestionQueue();
