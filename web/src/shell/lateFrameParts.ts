// Parts of the application screen that are not drawn with the first screen: the sheets and
// dialogs, each loaded the first time it opens, and the update strip, loaded once the first
// screen has been drawn and the page is idle (it appears once its checks have run). The first
// screen's script holds only what draws the first screen.
import { createElement } from 'react';
import { usePageIdle } from '@/kit/pageIdle';
import { componentAfterFirstScreen } from '@/kit/afterFirstScreen';
import { firstUseComponent, firstUseDialog } from '@/kit/firstUseComponent';

export const SettingsDialog = firstUseDialog(() =>
  import('@/settings/SettingsDialog').then((m) => m.SettingsDialog),
);

export const DiagnosticsSheet = firstUseDialog(() =>
  import('@/diagnostics/DiagnosticsSheet').then((m) => m.DiagnosticsSheet),
);

export const ScheduleSheet = firstUseDialog(() =>
  import('@/store/ScheduleSheet').then((m) => m.ScheduleSheet),
);

export const FrameMenuSheet = firstUseDialog(() =>
  import('./FrameMenuSheet').then((m) => m.FrameMenuSheet),
);

export const LocalInferencePrompt = firstUseDialog(() =>
  import('./LocalInferencePrompt').then((m) => m.LocalInferencePrompt),
);

/** The first-run introduction, shown over the first screen once its code is there. */
export const UserIntro = firstUseComponent(() => import('./UserIntro').then((m) => m.UserIntro));

const UpdateStrip = firstUseComponent(() =>
  import('@/updates/UpdateBanner').then((m) => m.UpdateBanner),
);

/** The update strip: its code (checks, installs, restart bookkeeping) loads after the first screen. */
export function UpdateBanner() {
  return usePageIdle() ? createElement(UpdateStrip) : null;
}

/** The reminder to refine a chat's folder, which shows only after some turns. */
export const CategoryRefineReminder = componentAfterFirstScreen(() =>
  import('@/store/CategoryRefineReminder').then((m) => m.CategoryRefineReminder),
);

/** Switches confidential mode off in a browser that cannot run it (a background check). */
export const ConfidentialModeCapabilityGuard = componentAfterFirstScreen(
  () =>
    import('./hostedWeb/ConfidentialModeCapabilityGuard').then(
      (m) => m.ConfidentialModeCapabilityGuard,
    ),
  { drawsNothing: true },
);

/** The hosted web's invitation to the desktop application. */
export const WebDemoBanner = componentAfterFirstScreen(() =>
  import('./WebDemoBanner').then((m) => m.WebDemoBanner),
);
