import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { useConfirmDialog } from './useConfirmDialog';
import { usePromptDialog } from './usePromptDialog';

function renderConfirm(busy: boolean) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  render(
    <ConfirmDialog
      open
      busy={busy}
      title="Delete?"
      message="Gone for good."
      confirmLabel="Delete"
      cancelLabel="Keep"
      onConfirm={onConfirm}
      onCancel={onCancel}
    />,
  );
  return { onConfirm, onCancel };
}

describe('ConfirmDialog', () => {
  it('focuses the confirm button and is labelled by its title', () => {
    renderConfirm(false);
    expect(screen.getByTestId('app-confirm-ok')).toHaveFocus();
    expect(screen.getByRole('alertdialog', { name: 'Delete?' })).toHaveAccessibleDescription(
      'Gone for good.',
    );
  });

  it.each([
    {
      name: 'Enter confirms',
      act: () => fireEvent.keyDown(window, { key: 'Enter' }),
      confirm: 1,
      cancel: 0,
    },
    {
      name: 'Escape cancels',
      act: () => fireEvent.keyDown(window, { key: 'Escape' }),
      confirm: 0,
      cancel: 1,
    },
    {
      name: 'auto-repeat Enter ignored',
      act: () => fireEvent.keyDown(window, { key: 'Enter', repeat: true }),
      confirm: 0,
      cancel: 0,
    },
    {
      name: 'Shift+Enter ignored',
      act: () => fireEvent.keyDown(window, { key: 'Enter', shiftKey: true }),
      confirm: 0,
      cancel: 0,
    },
    {
      name: 'press on scrim cancels',
      act: () => fireEvent.pointerDown(screen.getByTestId('app-confirm-scrim')),
      confirm: 0,
      cancel: 1,
    },
    {
      name: 'press on panel does nothing',
      act: () => fireEvent.pointerDown(screen.getByTestId('app-confirm-dialog')),
      confirm: 0,
      cancel: 0,
    },
  ])('$name', ({ act: run, confirm, cancel }) => {
    const { onConfirm, onCancel } = renderConfirm(false);
    run();
    expect(onConfirm).toHaveBeenCalledTimes(confirm);
    expect(onCancel).toHaveBeenCalledTimes(cancel);
  });

  it('ignores Escape, Enter and scrim presses while busy', () => {
    const { onConfirm, onCancel } = renderConfirm(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Enter' });
    fireEvent.pointerDown(screen.getByTestId('app-confirm-scrim'));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByTestId('app-confirm-ok')).toBeDisabled();
  });
});

describe('useConfirmDialog', () => {
  it('resolves true on confirm and false on cancel, defaulting the title', async () => {
    const { result } = renderHook(() => useConfirmDialog());
    const view = render(result.current.dialog);
    let answer: Promise<boolean> | undefined;
    act(() => {
      answer = result.current.confirm({ message: 'Sure?', confirmLabel: 'Yes', cancelLabel: 'No' });
    });
    view.rerender(result.current.dialog);
    expect(screen.getByRole('alertdialog', { name: 'Quorvel' })).toBeInTheDocument();
    act(() => screen.getByText('Yes').click());
    await expect(answer).resolves.toBe(true);
    act(() => {
      answer = result.current.confirm({
        message: 'Again?',
        confirmLabel: 'Yes',
        cancelLabel: 'No',
      });
    });
    view.rerender(result.current.dialog);
    act(() => screen.getByText('No').click());
    await expect(answer).resolves.toBe(false);
  });
});

describe('usePromptDialog', () => {
  it.each([
    { typed: '   ', out: null },
    { typed: '  word  ', out: '  word  ' },
  ])('answer "$typed" resolves $out', async ({ typed, out }) => {
    const { result } = renderHook(() => usePromptDialog());
    const view = render(result.current.dialog);
    let answer: Promise<string | null> | undefined;
    act(() => {
      answer = result.current.prompt({
        message: 'Password',
        confirmLabel: 'OK',
        cancelLabel: 'Cancel',
      });
    });
    view.rerender(result.current.dialog);
    const input = screen.getByTestId('app-prompt-input');
    expect(input).toHaveAttribute('type', 'password');
    expect(input).toHaveAttribute('autocomplete', 'current-password');
    expect(input).toHaveFocus();
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.submit(screen.getByTestId('app-prompt-dialog'));
    await expect(answer).resolves.toBe(out);
  });

  it('Escape cancels with null', async () => {
    const { result } = renderHook(() => usePromptDialog());
    const view = render(result.current.dialog);
    let answer: Promise<string | null> | undefined;
    act(() => {
      answer = result.current.prompt({
        message: 'Name',
        confirmLabel: 'OK',
        cancelLabel: 'Cancel',
        inputType: 'text',
      });
    });
    view.rerender(result.current.dialog);
    expect(screen.getByTestId('app-prompt-input')).toHaveAttribute('autocomplete', 'off');
    fireEvent.keyDown(window, { key: 'Escape' });
    await expect(answer).resolves.toBeNull();
  });
});
