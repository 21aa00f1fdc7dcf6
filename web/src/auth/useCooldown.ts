import { useEffect, useState } from 'react';

/** A count-down in whole seconds (rounded up), ticking once a second; 0 when idle. */
export function useCooldown(): { seconds: number; start: (ms: number) => void } {
  const [until, setUntil] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (until <= now) return undefined;
    const timer = window.setInterval(() => setNow(Date.now()), 1_000);
    return () => window.clearInterval(timer);
  }, [until, now]);
  const seconds = until > now ? Math.ceil((until - now) / 1_000) : 0;
  return {
    seconds,
    start: (ms) => {
      const start = Date.now();
      setNow(start);
      setUntil(start + ms);
    },
  };
}

/**
 * Sending a fresh code: busy while sending, then a cool-down; the outcome goes to `onInfo`
 * (the success text) or `onError` (the failure, formatted by the caller).
 */
export function useResendCode(onInfo: (text: string) => void, onError: (failure: unknown) => void) {
  const cooldown = useCooldown();
  const [sending, setSending] = useState(false);
  const resend = async (send: () => Promise<unknown>, successText: string, cooldownMs: number) => {
    onError(null);
    setSending(true);
    try {
      await send();
      onInfo(successText);
      cooldown.start(cooldownMs);
    } catch (failure) {
      onError(failure);
    } finally {
      setSending(false);
    }
  };
  return { sending, seconds: cooldown.seconds, resend, startCooldown: cooldown.start };
}
