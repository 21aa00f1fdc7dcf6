// Renders a long list a page at a time: the first page at once, the next whenever the sentinel
// element after the last row comes into view.
import { useCallback, useEffect, useRef, useState } from 'react';

export const LIST_PAGE_SIZE = 100;

export function useIncrementalCount(total: number, pageSize = LIST_PAGE_SIZE) {
  const [shown, setShown] = useState(pageSize);
  const observer = useRef<IntersectionObserver | null>(null);
  const showMore = useCallback(() => setShown((n) => n + pageSize), [pageSize]);

  const sentinel = useCallback(
    (element: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!element || typeof IntersectionObserver === 'undefined') return;
      observer.current = new IntersectionObserver((entries) => {
        if (entries.some((entry) => entry.isIntersecting)) showMore();
      });
      observer.current.observe(element);
    },
    [showMore],
  );

  useEffect(() => () => observer.current?.disconnect(), []);

  return { count: Math.min(shown, total), hasMore: shown < total, showMore, sentinel };
}
