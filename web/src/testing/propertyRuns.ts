// How many inputs each property test of a reader tries. Short in the everyday suite; the fuzz
// run (scripts/fuzz.sh) sets QUORVEL_PROPERTY_RUNS for a longer search.
import type { Parameters } from 'fast-check';

const DEFAULT_RUNS = 200;

export function propertyRuns(): number {
  const text = typeof process === 'undefined' ? undefined : process.env.QUORVEL_PROPERTY_RUNS;
  const runs = Number(text);
  return Number.isInteger(runs) && runs > 0 ? runs : DEFAULT_RUNS;
}

/** fast-check settings for a reader's property: the run count above, and a fresh seed each run
 * (a failure prints its seed and path, so it can be replayed). */
export function propertyParameters<T>(): Parameters<T> {
  return { numRuns: propertyRuns() };
}

/** A test's time limit for its property: the everyday limit, or more for a long fuzz run. */
export function propertyTimeout(msPerRun: number): number {
  return Math.max(20_000, propertyRuns() * msPerRun);
}
