import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import type { AuthContextValue } from '@/auth/AuthContext';
import { AuthProvider } from '@/auth/AuthProvider';
import { ThemeProvider } from '@/kit/theme/ThemeProvider';
import { TooltipProvider } from '@/kit/TooltipProvider';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { MemoryRouter, useLocation } from '@/shell/routing';

/** Shows the router's current address so tests can read redirects. */
export function LocationProbe() {
  const location = useLocation();
  return (
    <output data-testid="location">{`${location.pathname}${location.search}${location.hash}`}</output>
  );
}

export function renderWithProviders(
  ui: ReactNode,
  { path = '/', auth }: { path?: string; auth?: Partial<AuthContextValue> } = {},
) {
  return render(
    <TooltipProvider>
      <ThemeProvider>
        <LocaleProvider>
          <MemoryRouter initialEntries={[path]}>
            <AuthProvider initial={auth ?? {}}>
              {ui}
              <LocationProbe />
            </AuthProvider>
          </MemoryRouter>
        </LocaleProvider>
      </ThemeProvider>
    </TooltipProvider>,
  );
}
