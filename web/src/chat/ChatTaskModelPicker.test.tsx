import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import type { ChatContextValue, ChatModelsView } from './ChatContext';
import { ChatStateContext } from './state/ChatStateContext';
import { fakeChatStateHandle } from './testing/fakeChatContext';
import { ChatTopBar } from './ChatTopBar';

function renderTopBar(models: Partial<ChatModelsView>) {
  const view: ChatModelsView = {
    mode: 'confidential',
    options: [{ value: 'e1\u0000m1', label: 'm1 (Quorvel)', model: 'm1', engineId: 'e1' }],
    chosenValue: 'e1\u0000m1',
    chosenModel: 'm1',
    provider: 'quorvel',
    catalog: [],
    loading: false,
    error: null,
    select: vi.fn(),
    taskOptions: [],
    taskChosenValue: '',
    taskModel: null,
    selectTask: vi.fn(),
    ...models,
  };
  render(
    <LocaleProvider>
      <ChatStateContext.Provider
        value={fakeChatStateHandle({ chatModels: view } as unknown as ChatContextValue)}
      >
        <ChatTopBar onOpenInferenceSettings={() => undefined} />
      </ChatStateContext.Provider>
    </LocaleProvider>,
  );
  return view;
}

describe('the task-model picker in the top bar', () => {
  it('offers automatic (naming the model it stands for) and the models of the mode', () => {
    const view = renderTopBar({
      taskOptions: [
        { value: 'm1', label: 'm1 (Quorvel)', model: 'm1' },
        { value: 'gemma', label: 'gemma (Quorvel)', model: 'gemma' },
      ],
      taskModel: 'gemma',
    });
    const select = screen.getByTestId('task-model-picker-select');
    expect(screen.getByLabelText('Task model')).toBe(select);
    expect([...select.querySelectorAll('option')].map((o) => o.textContent)).toEqual([
      'Automatic (gemma)',
      'm1 (Quorvel)',
      'gemma (Quorvel)',
    ]);
    expect(select).toHaveValue('');
    fireEvent.change(select, { target: { value: 'm1' } });
    expect(view.selectTask).toHaveBeenCalledWith('m1');
    // The chat model picker stays where it was.
    expect(screen.getByTestId('model-picker-select')).toHaveValue('e1\u0000m1');
  });

  it('is left out while no model could run a task', () => {
    renderTopBar({ taskOptions: [] });
    expect(screen.queryByTestId('task-model-picker')).toBeNull();
    expect(screen.getByTestId('model-picker-select')).toBeInTheDocument();
  });
});
