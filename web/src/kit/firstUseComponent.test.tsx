import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { firstUseComponent, firstUseDialog, preloadFirstUseComponents } from './firstUseComponent';

function Counter({ open, label }: { open: boolean; label: string }) {
  const [count, setCount] = useState(0);
  if (!open) return null;
  return (
    <button type="button" onClick={() => setCount((n) => n + 1)}>
      {label} {count}
    </button>
  );
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

// Components are declared inside each test: the set-up loads the ones a file declares up front.
describe('firstUseComponent', () => {
  it('loads nothing until a dialog first opens, then keeps it mounted with its state', async () => {
    const code = deferred<typeof Counter>();
    const load = vi.fn(() => code.promise);
    const Dialog = firstUseDialog(load);
    const { rerender } = render(<Dialog open={false} label="n" />);
    expect(load).not.toHaveBeenCalled();

    rerender(<Dialog open label="n" />);
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('button')).toBeNull();
    await act(async () => code.resolve(Counter));
    act(() => screen.getByRole('button').click());
    expect(screen.getByRole('button')).toHaveTextContent('n 1');

    rerender(<Dialog open={false} label="n" />);
    rerender(<Dialog open label="m" />);
    expect(screen.getByRole('button')).toHaveTextContent('m 1');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('renders at once, without a fallback, once its code was preloaded', async () => {
    const Panel = firstUseComponent(() => Promise.resolve(Counter), {
      fallback: <p>loading</p>,
    });
    await preloadFirstUseComponents();
    render(<Panel open label="ready" />);
    expect(screen.getByRole('button')).toHaveTextContent('ready 0');
    expect(screen.queryByText('loading')).toBeNull();
  });

  it('shows the fallback while loading and tries a failed load again', async () => {
    const load = vi
      .fn<() => Promise<typeof Counter>>()
      .mockRejectedValueOnce(new Error('offline'))
      .mockResolvedValue(Counter);
    const Panel = firstUseComponent(load, { fallback: <p>loading</p> });
    await expect(Panel.preload()).rejects.toThrow('offline');
    render(<Panel open label="again" />);
    expect(screen.getByText('loading')).toBeInTheDocument();
    expect(await screen.findByRole('button')).toHaveTextContent('again 0');
    expect(load).toHaveBeenCalledTimes(2);
  });
});
