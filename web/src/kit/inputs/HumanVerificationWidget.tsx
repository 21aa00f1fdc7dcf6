// The human-verification challenge (loaded from the challenge service's origin, a build setting
// that the document policy allows for scripts and frames, and nothing wider).
import { useEffect, useRef, useState } from 'react';
import { buildSettings } from '@/gateway/buildSettings';
import { useOptionalTheme } from '../theme/ThemeContext';
import { useKitText } from '../useKitText';

export const CHALLENGE_SCRIPT_ID = 'quorvel-turnstile-script';
export const CHALLENGE_SCRIPT_PATH = '/turnstile/v0/api.js?render=explicit';

interface ChallengeApi {
  render(
    container: HTMLElement,
    options: {
      sitekey: string;
      theme: string;
      callback: (token: string) => void;
      'expired-callback': () => void;
      'error-callback': () => void;
    },
  ): string;
  remove(widgetId: string): void;
}

declare global {
  interface Window {
    turnstile?: ChallengeApi;
  }
}

export function challengeScriptUrl(): string {
  return `${buildSettings().humanVerificationOrigin.replace(/\/+$/, '')}${CHALLENGE_SCRIPT_PATH}`;
}

let loading: Promise<ChallengeApi> | null = null;

export function loadChallengeScript(): Promise<ChallengeApi> {
  if (window.turnstile) return Promise.resolve(window.turnstile);
  if (loading) return loading;
  loading = new Promise<ChallengeApi>((resolve, reject) => {
    let script = document.getElementById(CHALLENGE_SCRIPT_ID) as HTMLScriptElement | null;
    if (!script) {
      script = document.createElement('script');
      script.id = CHALLENGE_SCRIPT_ID;
      script.async = true;
      script.defer = true;
      script.src = challengeScriptUrl();
      document.head.appendChild(script);
    }
    script.addEventListener('load', () =>
      window.turnstile ? resolve(window.turnstile) : reject(new Error('turnstile_script_failed')),
    );
    script.addEventListener('error', () => reject(new Error('turnstile_script_failed')));
  }).catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

export function HumanVerificationWidget({
  siteKey,
  onToken,
}: {
  siteKey: string;
  onToken: (token: string | null) => void;
}) {
  const container = useRef<HTMLDivElement>(null);
  const text = useKitText();
  const [failed, setFailed] = useState(false);
  const theme = useOptionalTheme()?.resolvedTheme ?? 'auto';

  useEffect(() => {
    if (!siteKey) return undefined;
    let live = true;
    let widgetId: string | null = null;
    let api: ChallengeApi | null = null;
    setFailed(false);
    loadChallengeScript().then(
      (loaded) => {
        if (!live || !container.current) return;
        api = loaded;
        widgetId = loaded.render(container.current, {
          sitekey: siteKey,
          theme,
          callback: (token) => onToken(token),
          'expired-callback': () => onToken(null),
          'error-callback': () => onToken(null),
        });
      },
      () => {
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
      if (api && widgetId !== null) {
        try {
          api.remove(widgetId);
        } catch {
          // already gone
        }
      }
    };
  }, [siteKey, onToken, theme]);

  if (!siteKey) return null;
  if (failed)
    return (
      <p className="text-sm text-destructive">
        {text('common.humanVerificationFailed', 'Could not load human verification.')}
      </p>
    );
  return <div ref={container} className="min-h-[65px]" />;
}
