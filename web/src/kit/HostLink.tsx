// A link to an outside page: only http(s) addresses become links, they open through the host's
// external opener in a new window without opener, and anything else shows as plain text.
import type { ReactNode } from 'react';
import { isAbsoluteHttpUrl, openExternalUrl } from '@/shell/externalLinks';

export function HostLink({
  href,
  className,
  children,
}: {
  href: string;
  className?: string;
  children: ReactNode;
}) {
  if (!isAbsoluteHttpUrl(href)) return <span className={className}>{children}</span>;
  return (
    <a
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      className={className}
      onClick={(event) => {
        event.preventDefault();
        void openExternalUrl(href);
      }}
    >
      {children}
    </a>
  );
}
