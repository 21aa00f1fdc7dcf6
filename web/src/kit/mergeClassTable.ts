import { getDefaultConfig } from 'tailwind-merge';

/**
 * The table of utility class groups that class merging reads. A built page gets it cut to the
 * entries its stylesheets use (mergeClassTablePlugin); the dev server and the tests read it whole.
 */
export const mergeClassTable = getDefaultConfig;
