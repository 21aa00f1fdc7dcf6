import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { registerRouterNavigate } from './routerNavigate';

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
