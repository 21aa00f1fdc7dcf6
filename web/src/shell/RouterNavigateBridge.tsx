import { useEffect } from 'react';
import { registerRouterNavigate } from './routerNavigate';
import { useNavigate } from './routing';

export function RouterNavigateBridge() {
  const navigate = useNavigate();
  useEffect(() => {
    registerRouterNavigate((path, options) =>
      navigate(path, { replace: options?.replace, state: options?.state }),
    );
    return () => registerRouterNavigate(null);
  }, [navigate]);
  return null;
}
