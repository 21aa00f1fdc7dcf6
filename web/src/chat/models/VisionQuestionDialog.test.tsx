import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { VisionQuestionDialog } from './VisionQuestionDialog';
import { visionQuestions } from './visionQuestions';

// The picture question is the app's own dialog: one question at a time, in the order asked.
describe('the question about a send’s pictures', () => {
  it('shows each question with its answers; cancel and Escape decline, OK confirms', async () => {
    render(
      <LocaleProvider>
        <VisionQuestionDialog />
      </LocaleProvider>,
    );
    expect(screen.queryByTestId('app-confirm-dialog')).toBeNull();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    let third!: Promise<boolean>;
    act(() => {
      first = visionQuestions.ask({
        message: 'Switch to the vision model?',
        confirmLabel: 'Switch model',
        cancelLabel: 'Keep this model',
      });
      second = visionQuestions.ask({
        message: 'Send the text alone?',
        confirmLabel: 'Send text only',
        cancelLabel: 'Cancel',
      });
    });
    const dialog = screen.getByTestId('app-confirm-dialog');
    expect(dialog).toHaveTextContent('Pictures in this message');
    expect(dialog).toHaveTextContent('Switch to the vision model?');
    fireEvent.click(screen.getByRole('button', { name: 'Keep this model' }));
    await expect(first).resolves.toBe(false);
    expect(screen.getByTestId('app-confirm-dialog')).toHaveTextContent('Send the text alone?');
    fireEvent.click(screen.getByRole('button', { name: 'Send text only' }));
    await expect(second).resolves.toBe(true);
    expect(screen.queryByTestId('app-confirm-dialog')).toBeNull();
    act(() => {
      third = visionQuestions.ask({ message: 'Again?', confirmLabel: 'Yes', cancelLabel: 'No' });
    });
    fireEvent.keyDown(window, { key: 'Escape' });
    await expect(third).resolves.toBe(false);
  });
});
