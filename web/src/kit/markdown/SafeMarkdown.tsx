// The one place where untrusted Markdown is shown. The renderer and its libraries load on first
// use, outside the first screen's script; until then the text shows as it is.
import { lazy, Suspense } from 'react';
import { mergeClassNames } from '@/kit/mergeClassNames';
import type { MarkdownViewProps } from './markdownViewProps';

export type { MarkdownViewProps } from './markdownViewProps';

const loadRenderer = () => import('./MarkdownRenderer');
const MarkdownRenderer = lazy(loadRenderer);

/** Starts loading the renderer before it is needed (for example when a chat opens). */
export function preloadMarkdown(): void {
  void loadRenderer().catch(() => undefined);
}

export function SafeMarkdown({
  text,
  streaming = false,
  className,
}: MarkdownViewProps & { className?: string }) {
  return (
    <div className={mergeClassNames('quorvel-markdown', className)}>
      <Suspense fallback={<div className="whitespace-pre-wrap break-words">{text}</div>}>
        <MarkdownRenderer text={text} streaming={streaming} />
      </Suspense>
    </div>
  );
}
