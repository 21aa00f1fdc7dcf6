import { clsx, type ClassValue } from 'clsx';
import { createTailwindMerge } from 'tailwind-merge';
import { mergeClassTable } from './mergeClassTable';

const mergeUtilities = createTailwindMerge(mergeClassTable);

/** Joins class parts and lets a later utility class override an earlier one of its group. */
export function mergeClassNames(...parts: ClassValue[]): string {
  return mergeUtilities(clsx(parts));
}
