// The composer's notices that the chat state derives, worked out once the first screen is drawn
// (the notices are among the composer's mounted controls, which join it then too) and handed to
// the chat state: the first unmet step of a confidential send, and the open chat's count of
// replies stopped for repetition with whether its banner was dismissed.
import { useLayoutEffect, useSyncExternalStore } from 'react';
import { useHostedSetupGuidance, type HostedSetupGuidance } from './hostedSetupGuidance';
import { isGemma4Model } from './models/modelFamilies';
import { threadQualityIn, type ThreadQualityState } from './turn/threadQualityState';

export interface ChatNotices {
  hostedSetupGuidance: HostedSetupGuidance | null;
  /** The unmet setup step, also once its notice was dismissed. */
  setupGuidanceForSend: HostedSetupGuidance | null;
  activeThreadCollapseCount: number;
  threadQualityBannerDismissed: boolean;
}

export interface ChatNoticesSyncProps {
  localRoute: boolean;
  confidentialModeOn: boolean;
  needsSignIn: boolean;
  chosenModel: string | null;
  activeId: string | null;
  threadQuality: { current: ThreadQualityState | null };
  publish: (notices: ChatNotices, dismissGuidance: () => void) => void;
}

export function ChatNoticesSync({
  publish,
  activeId,
  threadQuality: holder,
  ...input
}: ChatNoticesSyncProps) {
  const { guidance, current, dismiss } = useHostedSetupGuidance(input);
  const quality = threadQualityIn(holder);
  // Counts and dismissals live outside React; a change renders this again.
  useSyncExternalStore(quality.subscribe, quality.getSnapshot);
  const count = isGemma4Model(input.chosenModel ?? '') ? quality.count(activeId) : 0;
  const dismissed = quality.isDismissed(activeId);
  useLayoutEffect(
    () =>
      publish(
        {
          hostedSetupGuidance: guidance,
          setupGuidanceForSend: current,
          activeThreadCollapseCount: count,
          threadQualityBannerDismissed: dismissed,
        },
        dismiss,
      ),
    [publish, guidance, current, dismiss, count, dismissed],
  );
  return null;
}
