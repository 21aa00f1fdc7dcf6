// The application screen's sheets and dialogs, each loaded the first time it opens so that
// the first screen's script holds only what draws the first screen.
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
