// The help sheet with the routes its answers take (the built-in manual, the chat's local server,
// the hosted task model); loaded with the sheet the first time it opens.
import { useMemo } from 'react';
import type { AppLocale } from '@/locales/i18n';
import HelpSheet, { type HelpSheetProps } from './HelpSheet';
import { defaultHelpRouteDeps, type HelpRouteDeps } from './helpAnswers';
import { createLocalHelpStreamer } from './localHelpStream';

export interface RoutedHelpSheetProps extends Omit<HelpSheetProps, 'routeDeps'> {
  /** The local server's kind at the moment of asking. */
  localProvider: () => string;
  /** The page's language at the moment of asking. */
  currentLocale: () => AppLocale;
}

export default function RoutedHelpSheet({
  localProvider,
  currentLocale,
  ...sheet
}: RoutedHelpSheetProps) {
  const routeDeps = useMemo<HelpRouteDeps>(
    () => ({
      ...defaultHelpRouteDeps,
      streamLocal: createLocalHelpStreamer({ provider: localProvider, locale: currentLocale }),
    }),
    // The getters read the chat's current state; the routes are made once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  return <HelpSheet {...sheet} routeDeps={routeDeps} />;
}
