import { act, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocaleContext, type LocaleContextValue } from '@/locales/LocaleContext';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { translate } from '@/locales/i18n';
import { defaultHelpRouteDeps, type HelpRouteDeps } from './helpAnswers';
import HelpSheet, { type HelpSheetProps } from './HelpSheet';

function renderSheet(props: Partial<HelpSheetProps>) {
  const full: HelpSheetProps = {
    open: true,
    onOpenChange: vi.fn(),
    mode: 'ask',
    question: 'How do I export?',
    taskModel: 'task-model',
    locale: 'en',
    resolveInferenceTransportForOperation: () => ({
      ok: true,
      transport: 'hosted',
      baseUrl: 'http://127.0.0.1:1',
    }),
    prepareHostedTaskModel: async () => true,
    ...props,
  };
  const view = render(
    <LocaleProvider>
      <HelpSheet {...full} />
    </LocaleProvider>,
  );
  return {
    ...view,
    update: (next: Partial<HelpSheetProps>) =>
      view.rerender(
        <LocaleProvider>
          <HelpSheet {...full} {...next} />
        </LocaleProvider>,
      ),
  };
}

const routeWith = (streamHosted: HelpRouteDeps['streamHosted']): HelpRouteDeps => ({
  ...defaultHelpRouteDeps,
  streamHosted,
  log: vi.fn(),
});

describe('help sheet', () => {
  it('lists the slash commands in quick mode without asking any model', () => {
    const prepare = vi.fn(async () => true);
    renderSheet({ mode: 'quick', question: '', prepareHostedTaskModel: prepare });
    expect(screen.getByText('User manual')).toBeInTheDocument();
    expect(screen.getByTestId('help-commands')).toHaveTextContent('/quorvel help');
    expect(screen.getByText('User manual v1 (offline)')).toBeInTheDocument();
    expect(prepare).not.toHaveBeenCalled();
  });

  it.each([
    ['no task model', { taskModel: null }, 'Select a chat model in the top bar'],
    [
      'no usable route',
      {
        resolveInferenceTransportForOperation: () => ({
          ok: false,
          transport: 'local' as const,
          baseUrl: '',
        }),
      },
      '',
    ],
    [
      'a route that does not get ready',
      { prepareHostedTaskModel: async () => false },
      'Confidential crypto is not ready yet.',
    ],
  ])('shows an error for %s', async (_name, props, text) => {
    renderSheet(props);
    const error = await screen.findByTestId('help-error');
    expect(error.textContent).toContain(text);
  });

  it('prepares the confidential route, then streams the answer as Markdown', async () => {
    let ready: (value: boolean) => void = () => undefined;
    let push: (text: string) => void = () => undefined;
    let finish: () => void = () => undefined;
    const streamHosted = vi.fn(
      (request: { onDelta: (text: string) => void; model: string }) =>
        new Promise<boolean>((resolve) => {
          push = request.onDelta;
          finish = () => resolve(true);
        }),
    );
    renderSheet({
      prepareHostedTaskModel: () => new Promise<boolean>((resolve) => (ready = resolve)),
      routeDeps: routeWith(streamHosted),
    });
    expect(await screen.findByText('Preparing the help model…')).toBeInTheDocument();
    await act(async () => ready(true));
    expect(await screen.findByText('Looking through the manual…')).toBeInTheDocument();
    expect(streamHosted.mock.calls[0]![0].model).toBe('task-model');
    await act(async () => push('Use **Export**'));
    await act(async () => finish());
    await waitFor(
      () =>
        expect(screen.getByTestId('help-answer').querySelector('strong')?.textContent).toBe(
          'Export',
        ),
      // The renderer loads on first use.
      { timeout: 15_000 },
    );
    expect(screen.queryByText('Looking through the manual…')).toBeNull();
  });

  it('asks once when texts arrive while it prepares the route', async () => {
    // Texts that load after the sheet opened give the page a new `t`; the question that is
    // already on its way is not asked again beside it.
    let ready: (value: boolean) => void = () => undefined;
    const prepare = vi.fn(() => new Promise<boolean>((resolve) => (ready = resolve)));
    const streamHosted = vi.fn(async (request: { onDelta: (text: string) => void }) => {
      request.onDelta('From the manual');
      return true;
    });
    const texts = (): LocaleContextValue => ({
      locale: 'en',
      preference: 'auto',
      setPreference: () => undefined,
      t: (key, params) => translate('en', key, params),
    });
    const sheet = (
      <HelpSheet
        open
        onOpenChange={() => undefined}
        mode="ask"
        question="How do I export?"
        taskModel="task-model"
        locale="en"
        resolveInferenceTransportForOperation={() => ({
          ok: true,
          transport: 'hosted',
          baseUrl: 'http://127.0.0.1:1',
        })}
        prepareHostedTaskModel={prepare}
        routeDeps={routeWith(streamHosted)}
      />
    );
    const view = render(<LocaleContext.Provider value={texts()}>{sheet}</LocaleContext.Provider>);
    await screen.findByText('Preparing the help model…');
    view.rerender(<LocaleContext.Provider value={texts()}>{sheet}</LocaleContext.Provider>);
    await act(async () => ready(true));
    await waitFor(
      () => expect(screen.getByTestId('help-answer')).toHaveTextContent('From the manual'),
      {
        timeout: 15_000,
      },
    );
    expect(prepare).toHaveBeenCalledTimes(1);
    expect(streamHosted).toHaveBeenCalledTimes(1);
  });

  it('closing while preparing shows no error and leaves nothing running', async () => {
    const streamHosted = vi.fn(async () => true);
    const { update } = renderSheet({
      prepareHostedTaskModel: () => new Promise<boolean>(() => undefined),
      routeDeps: routeWith(streamHosted),
    });
    await screen.findByText('Preparing the help model…');
    update({ open: false });
    await act(async () => undefined);
    expect(screen.queryByTestId('help-error')).toBeNull();
    expect(streamHosted).not.toHaveBeenCalled();
  });

  it('a failed answer shows its message', async () => {
    renderSheet({
      routeDeps: routeWith(async () => {
        throw new Error('engine said no');
      }),
    });
    expect(await screen.findByTestId('help-error')).toHaveTextContent('engine said no');
  });

  it.each([
    [
      'an answer that runs out of time before any text',
      (request: { signal?: AbortSignal }) =>
        new Promise<boolean>((_, reject) =>
          request.signal?.addEventListener('abort', () =>
            reject(new DOMException('aborted', 'AbortError')),
          ),
        ),
      'Chat timed out',
    ],
    [
      'an answer that ends empty',
      async () => true,
      'Model returned an empty reply. Try Regenerate or verify gateway/engine connectivity.',
    ],
  ])('%s shows an error instead of an empty sheet', async (_, streamHosted, message) => {
    let fire: (() => void) | null = null;
    renderSheet({
      routeDeps: {
        ...routeWith(streamHosted),
        timers: {
          setTimeout: (fn) => {
            fire = fn;
            return 1;
          },
          clearTimeout: () => undefined,
        },
      },
    });
    await waitFor(() => expect(fire).not.toBeNull());
    await act(async () => fire?.());
    expect(await screen.findByTestId('help-error')).toHaveTextContent(message);
    expect(screen.queryByText('Looking through the manual…')).toBeNull();
  });
});
