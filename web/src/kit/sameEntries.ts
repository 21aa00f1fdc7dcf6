// Comparing a range of two lists by identity: lets a view of a long list skip the parts whose
// entries did not change.

/** Whether `a` and `b` hold the same entries (by identity) at every index from `start` to `end`. */
export function sameEntries<T>(
  a: readonly T[],
  b: readonly T[],
  start: number,
  end: number,
): boolean {
  if (a === b) return true;
  for (let index = start; index < end; index += 1) if (a[index] !== b[index]) return false;
  return true;
}
