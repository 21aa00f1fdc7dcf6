import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { lazy, Suspense, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BrowserRouter,
  Link,
  MemoryRouter,
  Navigate,
  Outlet,
  Route,
  Routes,
  useLocation,
  useNavigate,
  useParams,
  type NavigateFunction,
} from './routing';

let navigate: NavigateFunction = () => undefined;

function Probe() {
  const location = useLocation();
  navigate = useNavigate();
  return (
    <output data-testid="at">
      {`${location.pathname}${location.search}${location.hash} ${JSON.stringify(location.state)}`}
    </output>
  );
}

const at = () => screen.getByTestId('at').textContent;

describe('browser router', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    window.history.replaceState(null, '', '/');
  });

  it('carries search, hash and state, and goes back to the entry before', async () => {
    window.history.replaceState(null, '', '/start');
    render(
      <BrowserRouter>
        <Probe />
      </BrowserRouter>,
    );
    expect(at()).toBe('/start null');
    act(() => navigate('/login?from=x#top', { state: { returnTo: '/app' } }));
    expect(at()).toBe('/login?from=x#top {"returnTo":"/app"}');
    act(() => navigate('/verify', { replace: true }));
    expect(at()).toBe('/verify null');
    act(() => window.history.back());
    await waitFor(() => expect(at()).toBe('/start null'));
  });

  it.each([
    { name: 'a plain click follows the link', to: '/login', click: {}, at: '/login', by: 'push' },
    { name: 'the current address replaces', to: '/start', click: {}, at: '/start', by: 'replace' },
    {
      name: 'a modified click is left alone',
      to: '/login',
      click: { ctrlKey: true },
      at: '/start',
    },
  ])('$name', ({ to, click, at: expected, by }) => {
    window.history.replaceState(null, '', '/start');
    const push = vi.spyOn(window.history, 'pushState');
    const replace = vi.spyOn(window.history, 'replaceState');
    // The test page cannot load another document: stop the click once the link has seen it.
    const stopLoad = (event: MouseEvent) => event.preventDefault();
    document.addEventListener('click', stopLoad);
    render(
      <BrowserRouter>
        <Link to={to} state={{ from: 'link' }}>
          go
        </Link>
        <Probe />
      </BrowserRouter>,
    );
    expect(screen.getByText('go')).toHaveAttribute('href', to);
    fireEvent.click(screen.getByText('go'), click);
    expect(at()?.split(' ')[0]).toBe(expected);
    expect(push).toHaveBeenCalledTimes(by === 'push' ? 1 : 0);
    expect(replace).toHaveBeenCalledTimes(by === 'replace' ? 1 : 0);
    if (by) expect(at()?.split(' ')[1]).toBe('{"from":"link"}');
    document.removeEventListener('click', stopLoad);
  });
});

function Code() {
  return <p>code {useParams().code}</p>;
}

function Guard() {
  return (
    <section>
      guarded <Outlet />
    </section>
  );
}

describe('route table', () => {
  it.each([
    { path: '/a', text: 'page a' },
    { path: '/A/', text: 'page a' },
    { path: '/g/in', text: 'guarded in' },
    { path: '/x%20y', text: 'code x y' },
    { path: '/g/out/deep', text: 'page a' },
  ])('$path draws "$text"', async ({ path, text }) => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/a" element={<p>page a</p>} />
          <Route element={<Guard />}>
            <Route path="/g/in" element={<>in</>} />
          </Route>
          <Route path="/:code" element={<Code />} />
          <Route path="*" element={<Navigate to="/a" replace />} />
        </Routes>
      </MemoryRouter>,
    );
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe('moving to a page whose script is still loading', () => {
  it('keeps the page shown until the next one can draw', async () => {
    let arrive: (page: { default: () => ReactNode }) => void = () => undefined;
    const Later = lazy(() => new Promise<{ default: () => ReactNode }>((r) => (arrive = r)));
    render(
      <MemoryRouter initialEntries={['/a']}>
        <Suspense fallback={null}>
          <Routes>
            <Route path="/a" element={<p>page a</p>} />
            <Route path="/b" element={<Later />} />
          </Routes>
        </Suspense>
        <Probe />
      </MemoryRouter>,
    );
    act(() => navigate('/b'));
    expect(screen.getByText('page a')).toBeVisible();
    await act(async () => arrive({ default: () => <p>page b</p> }));
    expect(await screen.findByText('page b')).toBeInTheDocument();
    expect(at()).toBe('/b null');
  });
});
