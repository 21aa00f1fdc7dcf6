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
