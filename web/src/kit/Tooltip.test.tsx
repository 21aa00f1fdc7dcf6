import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from './Tooltip';

function Hinted({ name, hint }: { name: string; hint: string }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button type="button">{name}</button>
      </TooltipTrigger>
      <TooltipContent>{hint}</TooltipContent>
    </Tooltip>
  );
}

function renderTwo(delayDuration: number) {
  return render(
    <TooltipProvider delayDuration={delayDuration} skipDelayDuration={60_000}>
      <Hinted name="Copy" hint="Copy the reply" />
      <Hinted name="Share" hint="Share the chat" />
    </TooltipProvider>,
  );
}

describe('Tooltip', () => {
  it('opens on the first hover once the provider delay has passed, and names the trigger', () => {
    vi.useFakeTimers();
    try {
      renderTwo(150);
      const copy = screen.getByRole('button', { name: 'Copy' });
      fireEvent.pointerMove(copy);
      act(() => vi.advanceTimersByTime(149));
      expect(screen.queryByRole('tooltip')).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByRole('tooltip')).toHaveTextContent('Copy the reply');
      expect(copy).toHaveAccessibleDescription('Copy the reply');
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens at once on the first keyboard focus and closes on Escape, focus staying put', async () => {
    const user = userEvent.setup();
    renderTwo(60_000);
    await user.tab();
    const copy = screen.getByRole('button', { name: 'Copy' });
    expect(copy).toHaveFocus();
    expect(await screen.findByRole('tooltip')).toHaveTextContent('Copy the reply');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('tooltip')).toBeNull();
    expect(copy).toHaveFocus();
  });

  it('opens another tooltip without delay while one was just open', async () => {
    const user = userEvent.setup();
    renderTwo(60_000);
    await user.tab();
    expect(await screen.findByRole('tooltip')).toHaveTextContent('Copy the reply');
    await user.hover(screen.getByRole('button', { name: 'Share' }));
    expect(await screen.findByRole('tooltip')).toHaveTextContent('Share the chat');
  });
});
