// Small layout pieces every settings section uses.
import type { ReactNode } from 'react';

export function SettingsBlock({
  heading,
  children,
  testId,
}: {
  heading?: string;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <section className="flex flex-col gap-2 text-sm" data-testid={testId}>
      {heading ? <h3 className="font-medium">{heading}</h3> : null}
      {children}
    </section>
  );
}

export function SettingsHint({ children }: { children: ReactNode }) {
  return <p className="text-xs text-muted-foreground">{children}</p>;
}

export function SettingsError({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <p
      role="alert"
      data-testid={testId}
      className="rounded-md border border-destructive/40 bg-destructive/10 px-2 py-1 text-xs text-destructive"
    >
      {children}
    </p>
  );
}

export const settingsSelectClass =
  'h-9 w-full rounded-md border border-input bg-background px-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';
