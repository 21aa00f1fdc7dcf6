// The skills sheet and the sidebar's Skills entry show only once the gateway's configuration
// turns the catalogue on, which it never has by the first frame: their code loads after it.
import { componentAfterFirstScreen } from '@/kit/afterFirstScreen';
import type { SidebarSkillsEntryProps } from './ChatSkills';

export const SidebarSkillsEntry = componentAfterFirstScreen<SidebarSkillsEntryProps>(() =>
  import('./ChatSkills').then((m) => m.SidebarSkillsEntry),
);

export const ChatSkillsSheet = componentAfterFirstScreen(() =>
  import('./ChatSkills').then((m) => m.ChatSkillsSheet),
);
