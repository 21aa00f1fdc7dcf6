// The questions a send asks about the pictures it carries (switch to a model that reads them,
// or send the text alone): one first-in-first-out queue for the window, one question shown at
// a time, answered in the app's own dialog; the send waits for the answer.
import { AnswerQueue } from '@/kit/answerQueue';

export interface VisionQuestion {
  id: number;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
}

export class VisionQuestionQueue {
  private readonly questions = new AnswerQueue<VisionQuestion>();
  private nextId = 1;

  /** True when the user confirms; false when they decline or dismiss the question. */
  ask(input: Omit<VisionQuestion, 'id'>): Promise<boolean> {
    return this.questions.ask({ ...input, id: this.nextId++ });
  }

  /** Answers the question shown (`id`); a late answer to an earlier one is ignored. */
  answer(id: number, yes: boolean): void {
    this.questions.answer(yes, (shown) => shown.id === id);
  }

  current(): VisionQuestion | null {
    return this.questions.current();
  }

  subscribe(listener: (shown: VisionQuestion | null) => void): () => void {
    return this.questions.subscribe(listener);
  }
}

export const visionQuestions = new VisionQuestionQueue();
