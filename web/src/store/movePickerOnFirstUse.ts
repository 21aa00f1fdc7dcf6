// The folder picker of a move, loaded the first time a move is chosen.
import { firstUseComponent } from '@/kit/firstUseComponent';

export const MovePickerDialog = firstUseComponent(() =>
  import('./MovePickerDialog').then((m) => m.MovePickerDialog),
);
