// Parts of the application screen that are not drawn with the first screen: the sheets and
// dialogs, each loaded the first time it opens, and the update strip, loaded as the first
// screen shows (it appears once its checks have run). The first screen's script holds only
// what draws the first screen.
import { firstUseComponent } from '@/kit/firstUseComponent';

export const SettingsDialog = firstUseComponent(
  () => import('@/settings/SettingsDialog').then((m) => m.SettingsDialog),
  { shownWhen: (props) => props.open },
);

export const DiagnosticsSheet = firstUseComponent(
  () => import('@/diagnostics/DiagnosticsSheet').then((m) => m.DiagnosticsSheet),
  { shownWhen: (props) => props.open },
);

export const ScheduleSheet = firstUseComponent(
  () => import('@/store/ScheduleSheet').then((m) => m.ScheduleSheet),
  { shownWhen: (props) => props.open },
);

export const LocalInferencePrompt = firstUseComponent(
  () => import('./LocalInferencePrompt').then((m) => m.LocalInferencePrompt),
  { shownWhen: (props) => props.open },
);

/** The first-run introduction, shown over the first screen once its code is there. */
export const UserIntro = firstUseComponent(() => import('./UserIntro').then((m) => m.UserIntro));

/** The update strip: its code (checks, installs, restart bookkeeping) loads after the first screen. */
export const UpdateBanner = firstUseComponent(() =>
  import('@/updates/UpdateBanner').then((m) => m.UpdateBanner),
);
