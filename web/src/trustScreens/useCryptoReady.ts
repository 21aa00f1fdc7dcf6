// Whether the confidential crypto port is there, for the trust screens.
import { useEffect, useState } from 'react';
import { hasKivCryptoPort } from '@/channel/kivCryptoPort';
import { whenPageIdle } from '@/kit/pageIdle';

/**
 * False until the crypto port answers that it is ready. Only warm-ups and the settings read it,
 * so the port's code is asked for once the first screen is drawn and the page is idle, not in
 * the frames that draw it.
 */
export function useCryptoReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    const cancel = whenPageIdle(() => {
      void hasKivCryptoPort()
        .then((r) => live && setReady(r))
        .catch(() => undefined);
    });
    return () => {
      live = false;
      cancel();
    };
  }, []);
  return ready;
}
