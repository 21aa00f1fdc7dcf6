import type { ReactNode } from 'react';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';

/** Shows its children only on the hosted web build. */
export function WebOnly({ children }: { children: ReactNode }) {
  if (isDesktopShell() || isNativeMobile()) return null;
  return <>{children}</>;
}
