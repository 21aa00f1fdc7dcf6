// Whether the confidential crypto port is there, for the trust screens.
import { useEffect, useState } from 'react';
import { hasKivCryptoPort } from '@/chat/kivCryptoPort';

/** False until the crypto port answers that it is ready. */
export function useCryptoReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    void hasKivCryptoPort()
      .then((r) => live && setReady(r))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return ready;
}
