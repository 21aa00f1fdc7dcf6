import type { ReactNode } from 'react';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { Link } from './routing';

export function LegalPage({
  title,
  updated,
  children,
}: {
  title: string;
  updated: string;
  children: ReactNode;
}) {
  return (
    <AccountPageFrame title={title} subtitle={`Last updated: ${updated}`}>
      <div className="flex flex-col gap-3 text-sm leading-relaxed">{children}</div>
      <Link to="/" className="mt-6 inline-block text-xs underline">
        Back to Quorvel
      </Link>
    </AccountPageFrame>
  );
}
