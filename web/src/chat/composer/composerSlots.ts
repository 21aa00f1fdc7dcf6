// The places where other features mount their controls into the composer. Each region is a
// list of components in `composerMounts.tsx`; a feature adds its component there (one line)
// and keeps the component in its own folder. Regions render top to bottom in this order, and
// a region with nothing to show takes no space.
import type { ComponentType } from 'react';

export type ComposerRegion =
  /** Notices above everything (local route unavailable, search or agent-team failures,
   *  folder suggestions, setup guidance, maintenance). */
  | 'notices'
  /** Progress chips of running searches and agent workers, chips of links being fetched. */
  | 'progress'
  /** What goes with the next message: shared-context chip, pending skill, attachments. */
  | 'context'
  /** Buttons at the start of the input row (attach a skill, attach documents). */
  | 'inputStart'
  /** The toolbar under the input row: model picker, connectors menu and similar menus. */
  | 'toolbar'
  /** Rows of per-thread options under the toolbar (web search, agent teams). */
  | 'options';

export const COMPOSER_REGIONS: readonly ComposerRegion[] = [
  'notices',
  'progress',
  'context',
  'inputStart',
  'toolbar',
  'options',
];

/** What every mounted control receives from the composer. */
export interface ComposerSlotProps {
  /** The open chat (a draft id for a new chat), or null. */
  chatId: string | null;
  /** The text in the message box now. */
  draft: string;
  /** A turn is running (sends are queued). */
  isSending: boolean;
  /** Moves the focus back to the message box. */
  focusInput: () => void;
}

export type ComposerSlotComponent = ComponentType<ComposerSlotProps>;

/** Takes files pasted into or dropped on the composer for the open chat; true when it took them. */
export type ComposerFileReceiver = (files: File[], chatId: string | null) => boolean;
