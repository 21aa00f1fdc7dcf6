// The engine's epoch registry: the current epoch and the ones it replaced. A request
// sealed to a retired epoch is refused with 409 "epoch_expired", to an unknown one with
// 409 "epoch_unknown"; a rotation can keep the previous epoch usable for an overlap.
const EPOCH_LIFETIME_MS = 24 * 60 * 60 * 1000;

export function createEpochs({ keys, now, overlapMs = 0 }) {
  const epochs = new Map();
  let counter = 0;
  let current = null;

  function open() {
    counter += 1;
    const start = now();
    const engine = keys.epochEngine(counter);
    const epoch = {
      id: `epoch-${counter}`,
      number: counter,
      notBefore: new Date(start - 60_000).toISOString(),
      notAfter: new Date(start + EPOCH_LIFETIME_MS).toISOString(),
      engine,
      retiresAt: null,
    };
    epochs.set(epoch.id, epoch);
    current = epoch;
    return epoch;
  }

  open();
  return {
    get current() {
      return current;
    },
    /** Opens a new epoch; the old one stays usable for `overlap` ms (the default overlap). */
    rotate({ overlap = overlapMs } = {}) {
      const old = current;
      old.retiresAt = now() + overlap;
      return open();
    },
    /** The epoch a request may use, or the 409 error code that refuses it. */
    lookup(epochId) {
      const epoch = epochs.get(epochId);
      if (!epoch) return { error: 'epoch_unknown' };
      const t = now();
      if ((epoch.retiresAt !== null && t >= epoch.retiresAt) || t > Date.parse(epoch.notAfter)) {
        return { error: 'epoch_expired' };
      }
      return { epoch };
    },
  };
}
