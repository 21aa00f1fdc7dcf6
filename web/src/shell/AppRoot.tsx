// The provider stack every screen lives in, outermost first.
import { AuthProvider } from '@/auth/AuthProvider';
import { ThemeProvider } from '@/kit/theme/ThemeProvider';
import { TooltipProvider } from '@/kit/TooltipProvider';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { AppRoutes } from './AppRoutes';
import { DevelopmentGatewayMarker } from './DevelopmentGatewayMarker';
import { ExternalLinkInterceptor } from './ExternalLinkInterceptor';
import { HostedWebGate } from './hostedWeb/HostedWebGate';
import { RouterNavigateBridge } from './RouterNavigateBridge';
import { BrowserRouter } from './routing';

export const TOOLTIP_DELAY_MS = 150;

export function AppRoot() {
  return (
    <TooltipProvider delayDuration={TOOLTIP_DELAY_MS}>
      <ThemeProvider>
        <LocaleProvider>
          <BrowserRouter>
            <AuthProvider>
              <HostedWebGate>
                <ExternalLinkInterceptor />
                <RouterNavigateBridge />
                <AppRoutes />
                <DevelopmentGatewayMarker />
              </HostedWebGate>
            </AuthProvider>
          </BrowserRouter>
        </LocaleProvider>
      </ThemeProvider>
    </TooltipProvider>
  );
}
