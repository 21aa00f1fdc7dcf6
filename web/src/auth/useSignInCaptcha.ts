import { useCallback, useEffect, useState } from 'react';
import { fetchAuthConfig } from './authClient';

/**
 * The human-verification state of a sign-in or registration form: whether the gateway asks
 * for it (from its sign-in configuration; a failed request means no captcha), the site key,
 * and the token the widget delivered.
 */
export function useSignInCaptcha() {
  const [required, setRequired] = useState(false);
  const [siteKey, setSiteKey] = useState('');
  const [token, setToken] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    fetchAuthConfig().then(
      (config) => {
        if (!live) return;
        setRequired(config.humanVerificationRequired === true);
        setSiteKey(typeof config.turnstileSiteKey === 'string' ? config.turnstileSiteKey : '');
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const onToken = useCallback((next: string | null) => setToken(next), []);
  const shown = required && Boolean(siteKey);
  return {
    required,
    siteKey,
    token,
    onToken,
    /** The widget shows (required and a site key exists). */
    shown,
    /** Nothing blocks submitting: no widget, or a token is held. */
    satisfied: !shown || Boolean(token),
  };
}
