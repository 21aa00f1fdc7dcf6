// The sources that citation links in rendered Markdown point to, given around the Markdown by
// the screen that shows it. Kept apart from the link itself, which loads with the renderer.
import { createContext, useContext, type ReactNode } from 'react';

export const CITATION_HREF_PREFIX = '#quorvel-cite-';

export interface CitationSource {
  index: number;
  title: string;
  url: string;
}

export interface CitationSourcesValue {
  sources: readonly CitationSource[];
  /** The accessible name of the list ("Sources"). */
  label: string;
}

const CitationSourcesContext = createContext<CitationSourcesValue | null>(null);

/** Gives the Markdown inside it the sources its citation links point to. */
export function CitationSources({
  value,
  children,
}: {
  value: CitationSourcesValue | null;
  children: ReactNode;
}) {
  return (
    <CitationSourcesContext.Provider value={value}>{children}</CitationSourcesContext.Provider>
  );
}

/** The numbers of a citation target ("#quorvel-cite-1,3" gives 1 and 3). */
export function citationNumbers(href: string): number[] {
  if (!href.startsWith(CITATION_HREF_PREFIX)) return [];
  return href
    .slice(CITATION_HREF_PREFIX.length)
    .split(',')
    .map((part) => Number(part.trim()))
    .filter((n) => Number.isInteger(n) && n >= 1);
}

export function useCitationSources(): CitationSourcesValue | null {
  return useContext(CitationSourcesContext);
}
