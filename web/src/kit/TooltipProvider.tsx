// The application-wide tooltip behaviour (open delay, the quick reopening while moving from one
// tooltip to the next). It holds only settings and a small shared clock, so the root of every
// screen can carry it without the tooltips' own code (their positioning in particular), which
// comes with the first screen that shows a tooltip (see Tooltip.tsx).
import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';

/** Whether a tooltip was open a moment ago, in which case the next one opens without delay. */
export interface TooltipWarmth {
  isWarm(): boolean;
  subscribe(listener: () => void): () => void;
  opened(): void;
  /** The next tooltip opens without delay until `skipDelayMs` after this. */
  closed(skipDelayMs: number): void;
}

export interface TooltipSettings {
  delayDuration: number;
  skipDelayDuration: number;
  disableHoverableContent: boolean;
  warmth: TooltipWarmth;
}

function createTooltipWarmth(): TooltipWarmth {
  let warm = false;
  let cooling: ReturnType<typeof setTimeout> | undefined;
  const listeners = new Set<() => void>();
  const set = (next: boolean) => {
    if (warm === next) return;
    warm = next;
    listeners.forEach((listener) => listener());
  };
  return {
    isWarm: () => warm,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    opened() {
      clearTimeout(cooling);
      set(true);
    },
    closed(skipDelayMs) {
      clearTimeout(cooling);
      cooling = setTimeout(() => set(false), skipDelayMs);
    },
  };
}

// The primitives library's defaults, for a tooltip rendered without a provider (tests of one part).
const DEFAULT_DELAY_MS = 700;
const DEFAULT_SKIP_DELAY_MS = 300;

const defaultSettings: TooltipSettings = {
  delayDuration: DEFAULT_DELAY_MS,
  skipDelayDuration: DEFAULT_SKIP_DELAY_MS,
  disableHoverableContent: false,
  warmth: createTooltipWarmth(),
};

const TooltipSettingsContext = createContext<TooltipSettings>(defaultSettings);

export function useTooltipSettings(): TooltipSettings {
  return useContext(TooltipSettingsContext);
}

export function TooltipProvider({
  delayDuration = DEFAULT_DELAY_MS,
  skipDelayDuration = DEFAULT_SKIP_DELAY_MS,
  disableHoverableContent = false,
  children,
}: {
  delayDuration?: number;
  skipDelayDuration?: number;
  disableHoverableContent?: boolean;
  children: ReactNode;
}) {
  const [warmth] = useState(createTooltipWarmth);
  const settings = useMemo(
    () => ({ delayDuration, skipDelayDuration, disableHoverableContent, warmth }),
    [delayDuration, skipDelayDuration, disableHoverableContent, warmth],
  );
  return (
    <TooltipSettingsContext.Provider value={settings}>{children}</TooltipSettingsContext.Provider>
  );
}
