// The gateway's configuration for the chat screen: read at start and whenever `reloadKey`
// changes (the chat folder gate opening), then every half hour while the page is visible, and
// when the page comes back into view after that long.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fetchServerConfig, type ServerConfig } from '@/gateway/serverConfig';

export const CONFIG_REFRESH_MS = 1_800_000;

export function useGatewayConfig(reloadKey: unknown): ServerConfig | null {
  const [config, setConfig] = useState<ServerConfig | null>(null);
  const lastConfigAt = useRef(0);
  const loadConfig = useCallback(() => {
    lastConfigAt.current = Date.now();
    void fetchServerConfig().then(setConfig);
  }, []);
  useEffect(() => {
    loadConfig();
  }, [loadConfig, reloadKey]);
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') loadConfig();
    }, CONFIG_REFRESH_MS);
    const onVisible = () => {
      if (
        document.visibilityState === 'visible' &&
        Date.now() - lastConfigAt.current >= CONFIG_REFRESH_MS
      )
        loadConfig();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [loadConfig]);
  return config;
}
