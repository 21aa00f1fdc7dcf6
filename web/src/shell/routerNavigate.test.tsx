import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LocationProbe } from '@/testing/renderWithProviders';
import { getRouterNavigate, navigateTo } from './routerNavigate';
import { RouterNavigateBridge } from './RouterNavigateBridge';
import { MemoryRouter } from './routing';

describe('router navigation from outside the view tree', () => {
  it('navigates through the router while the bridge is mounted', () => {
    const view = render(
      <MemoryRouter initialEntries={['/app']}>
        <RouterNavigateBridge />
        <LocationProbe />
      </MemoryRouter>,
    );
    act(() => navigateTo('/login', { replace: true }));
    expect(screen.getByTestId('location')).toHaveTextContent('/login');
    view.unmount();
    expect(getRouterNavigate()).toBeNull();
  });

  it('falls back to a full page load without a bridge', () => {
    const assign = vi.fn();
    const original = window.location;
    Object.defineProperty(window, 'location', {
      value: { ...original, assign },
      configurable: true,
    });
    navigateTo('/login');
    Object.defineProperty(window, 'location', { value: original, configurable: true });
    expect(assign).toHaveBeenCalledWith('/login');
  });
});
