// The shared context dialog, loaded the first time a folder's context is opened.
import { firstUseComponent } from '@/kit/firstUseComponent';

export const SharedContextDialog = firstUseComponent(
  () => import('./SharedContextDialog').then((m) => m.SharedContextDialog),
  { shownWhen: (props) => props.path !== null },
);
