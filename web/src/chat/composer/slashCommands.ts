// The composer's slash commands: what a draft beginning with "/" means, whether it is already
// a complete command, and which entries the command list offers for it.
import type { TranslationKey } from '@/locales/en';

export type SlashCommand =
  | { kind: 'empty' }
  | { kind: 'help'; question: string }
  | { kind: 'quorvel'; question: string }
  | { kind: 'unknown' };

export interface SlashEntry {
  text: string;
  descriptionKey: TranslationKey;
}

export const SLASH_GROUP_KEY: TranslationKey = 'slash.group.help';

export const SLASH_ENTRIES: readonly SlashEntry[] = [
  { text: '/help', descriptionKey: 'slash.help.quick' },
  { text: '/help ', descriptionKey: 'slash.help.ask' },
  { text: '/quorvel help', descriptionKey: 'slash.quorvel.help' },
];

function words(text: string): string[] {
  return text.split(/\s+/).filter((word) => word !== '');
}

/** The command of a draft, or null when the draft is not a command (does not begin with "/"). */
export function parseSlashCommand(draft: string): SlashCommand | null {
  const trimmed = draft.trim();
  if (!trimmed.startsWith('/')) return null;
  const parts = words(trimmed.slice(1).trim());
  if (parts.length === 0) return { kind: 'empty' };
  const first = parts[0]!.toLowerCase();
  if (first === 'help' || first === '?')
    return { kind: 'help', question: parts.slice(1).join(' ') };
  if (first === 'quorvel' && parts.length >= 2) {
    if (parts[1]!.toLowerCase() === 'help')
      return { kind: 'help', question: parts.slice(2).join(' ') };
    return { kind: 'quorvel', question: parts.slice(2).join(' ') };
  }
  return { kind: 'unknown' };
}

/** The empty command, the help command and "/quorvel help" need nothing more. */
export function isCompleteSlashCommand(draft: string): boolean {
  const command = parseSlashCommand(draft);
  if (!command) return false;
  if (command.kind === 'empty' || command.kind === 'help') return true;
  return false;
}

/** "/" and nothing else: complete (it opens the manual), yet the list offers every command. */
export function isBareSlash(draft: string): boolean {
  return draft.trim() === '/';
}

/** An entry that needs nothing more (no question follows it): taking it would only run it. */
export function runsAsIs(entry: SlashEntry): boolean {
  return entry.text === entry.text.trimEnd() && isCompleteSlashCommand(entry.text);
}

/**
 * The list is open while the draft is a single-line command that is not complete yet, and for
 * "/" alone, so that the first key a user tries shows what there is.
 */
export function isSlashListOpen(draft: string): boolean {
  const trimmed = draft.trim();
  if (isBareSlash(draft)) return true;
  return trimmed.startsWith('/') && !trimmed.includes('\n') && !isCompleteSlashCommand(draft);
}

/** The entry completes what was typed (its text begins with the draft): taking it loses nothing. */
export function completesDraft(entry: SlashEntry, draft: string): boolean {
  return entry.text.toLowerCase().startsWith(draft.trimStart().toLowerCase());
}

/** The entries offered for a draft, compared without regard to case. */
export function filterSlashEntries(draft: string): SlashEntry[] {
  const typed = draft.trimStart().toLowerCase();
  const equal = SLASH_ENTRIES.filter((entry) => entry.text.toLowerCase() === typed);
  if (equal.length > 0) return equal;
  const related = SLASH_ENTRIES.filter((entry) => {
    const text = entry.text.toLowerCase();
    return text.startsWith(typed) || typed.startsWith(text.trim());
  });
  if (related.length > 0) return related;
  // The loose matches stand for a command word being typed, not for a message after one.
  if (/\s/.test(typed.trim())) return [];
  if (typed.startsWith('/h') || typed.startsWith('/?'))
    return SLASH_ENTRIES.filter(
      (entry) => entry.text.startsWith('/help') || entry.text.startsWith('/quorvel'),
    );
  if (typed.startsWith('/t'))
    return SLASH_ENTRIES.filter((entry) => entry.text.startsWith('/quorvel'));
  return [];
}
