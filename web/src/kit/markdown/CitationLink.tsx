// A citation link in rendered Markdown: a target of "#quorvel-cite-" and numbers opens a small
// list of the sources with those numbers, from the sources given around the Markdown.
// Source titles come from outside pages: they are shown as text, and their addresses open only
// through the host's external opener.
import * as Popover from '@radix-ui/react-popover';
import { useState, type ReactNode } from 'react';
import { HostLink } from '@/kit/HostLink';
import { isAbsoluteHttpUrl } from '@/shell/externalLinks';
import { citationNumbers, useCitationSources } from './citationSources';

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return '';
  }
}

export function CitationLink({ href, children }: { href: string; children: ReactNode }) {
  const context = useCitationSources();
  const numbers = citationNumbers(href);
  const sources = (context?.sources ?? []).filter((s) => numbers.includes(s.index));
  const [open, setOpen] = useState(false);
  if (sources.length === 0) return <span data-citation={numbers.join(',')}>{children}</span>;
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <a
          href={href}
          data-citation={numbers.join(',')}
          className="quorvel-citation rounded px-0.5 align-super text-[0.7em] text-primary no-underline hover:underline"
          onClick={(event) => {
            // The target is no place in the page: the press only toggles the list.
            event.preventDefault();
            setOpen((shown) => !shown);
          }}
        >
          {children}
        </a>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          sideOffset={4}
          collisionPadding={8}
          aria-label={context?.label}
          data-testid="citation-sources"
          className="z-50 max-w-[min(22rem,90vw)] rounded-md border bg-popover p-2 text-xs text-popover-foreground shadow-md"
        >
          <ol className="space-y-1">
            {sources.map((source) => (
              <li key={source.index} className="flex gap-1">
                <span className="text-muted-foreground">[{source.index}]</span>
                <HostLink
                  href={source.url}
                  className="min-w-0 break-words text-primary underline underline-offset-2"
                >
                  {source.title}
                  {isAbsoluteHttpUrl(source.url) && (
                    <span className="ml-1 text-muted-foreground">{hostOf(source.url)}</span>
                  )}
                </HostLink>
              </li>
            ))}
          </ol>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
