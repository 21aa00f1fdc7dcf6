// The chat screen's skill controls, shown only while the gateway's configuration turns the
// catalogue on: the sheet itself, the sidebar's Skills entry, the composer's attach-skill
// button and pending-skill chip ("Save as skill" is among a reply's actions).
import { BookOpen, Sparkles, X } from 'lucide-react';
import { useChatActions, useChatState } from '@/chat/state/ChatStateContext';
import { usePendingSkill } from '@/chat/state/composerSlice';
import { useSkillsSheet } from '@/chat/state/sheetsSlice';
import { Button } from '@/kit/Button';
import { firstUseDialog } from '@/kit/firstUseComponent';
import { useLocale } from '@/locales/LocaleContext';

// The sheet's code loads the first time it opens.
const SkillsSheet = firstUseDialog(() => import('./SkillsSheet').then((m) => m.SkillsSheet));

function useSkillsEnabled(): boolean {
  return useChatState((state) => state.arbelloEnabled);
}

export function ChatSkillsSheet() {
  const chat = useChatActions();
  const enabled = useSkillsEnabled();
  const sheet = useSkillsSheet();
  if (!enabled) return null;
  return (
    <SkillsSheet
      open={sheet.open}
      onOpenChange={chat.setSkillsSheetOpen}
      onAttachSkill={chat.setPendingSkill}
      seedRequest={sheet.seed}
      onSeedConsumed={chat.clearSkillsSheetSeed}
    />
  );
}

/** The sidebar's Skills entry; in the narrow window's menu `onBeforeOpen` closes the menu first. */
export interface SidebarSkillsEntryProps {
  onBeforeOpen?: () => void;
}

export function SidebarSkillsEntry({ onBeforeOpen }: SidebarSkillsEntryProps) {
  const { t } = useLocale();
  const chat = useChatActions();
  if (!useSkillsEnabled()) return null;
  return (
    <Button
      variant="ghost"
      className="justify-start gap-2"
      data-testid="sidebar-skills"
      onClick={() => {
        onBeforeOpen?.();
        chat.openSkillsSheet();
      }}
    >
      <BookOpen aria-hidden="true" className="size-4" />
      {t('nav.skills')}
    </Button>
  );
}

export function ComposerSkillButton() {
  const { t } = useLocale();
  const chat = useChatActions();
  if (!useSkillsEnabled()) return null;
  return (
    <Button
      type="button"
      variant="ghost"
      size="sm"
      data-testid="composer-attach-skill"
      aria-label={t('composer.attachSkillAria')}
      title={t('composer.attachSkill')}
      onClick={chat.openSkillsSheet}
    >
      <Sparkles className="h-4 w-4" />
    </Button>
  );
}

/** The pending skill (sent with the next message even when the catalogue is switched off). */
export function PendingSkillChip() {
  const { t } = useLocale();
  const pendingSkill = usePendingSkill();
  const { clearPendingSkill } = useChatActions();
  if (!pendingSkill) return null;
  return (
    <div
      data-testid="pending-skill"
      data-skill-kind={pendingSkill.kind}
      className="flex w-fit items-center gap-1 rounded-md border px-2 py-0.5 text-xs"
    >
      <Sparkles className="h-3 w-3" />
      <span>{pendingSkill.title}</span>
      <span className="text-muted-foreground">
        {pendingSkill.kind === 'published' ? `v${pendingSkill.semver}` : t('composer.skillDraft')}
      </span>
      <button type="button" aria-label={t('composer.removeSkillAria')} onClick={clearPendingSkill}>
        <X className="h-3 w-3" />
      </button>
    </div>
  );
}
