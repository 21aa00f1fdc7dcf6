import { describe, expect, it } from 'vitest';
import { AnswerQueue } from './answerQueue';

describe('questions asked one at a time', () => {
  it('shows them in order, answers only the one in front and ignores a late answer', async () => {
    const queue = new AnswerQueue<{ id: number }>();
    const seen: (number | null)[] = [];
    queue.subscribe((shown) => seen.push(shown?.id ?? null));

    const first = queue.ask({ id: 1 });
    const second = queue.ask({ id: 2 });
    expect(queue.current()).toEqual({ id: 1 });
    expect(queue.waiting).toBe(1);

    queue.answer(true, (q) => q.id === 2); // meant for a question not in front: ignored
    expect(queue.current()).toEqual({ id: 1 });
    queue.answer(true, (q) => q.id === 1);
    queue.answer(false);
    await expect(first).resolves.toBe(true);
    await expect(second).resolves.toBe(false);
    expect(queue.current()).toBeNull();
    expect(seen).toEqual([1, 2, null]);
    queue.answer(true); // nothing shown: nothing happens
  });
});
