import { useEffect } from 'react';
import { useLocation } from '@/shell/routing';
import { captureSignupAttribution } from './signupAttribution';

/** Records where a visitor came from (first touch wins), on every route change. */
export function SignupAttributionCapture() {
  const location = useLocation();
  useEffect(() => {
    captureSignupAttribution({
      pathAndQuery: `${location.pathname}${location.search}`,
      search: location.search,
      referrer: typeof document === 'undefined' ? '' : document.referrer,
      ownHost: window.location.host,
    });
  }, [location.pathname, location.search]);
  return null;
}
