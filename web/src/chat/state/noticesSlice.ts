// The composer's notices that the provider derives: the first unmet step of a confidential
// send and the open chat's count of replies stopped for repetition.
import type { HostedSetupGuidance } from '../hostedSetupGuidance';
import type { ChatSliceCreator } from './chatState';

export interface NoticesSlice {
  hostedSetupGuidance: HostedSetupGuidance | null;
  activeThreadCollapseCount: number;
  threadQualityBannerDismissed: boolean;
}

export const createNoticesSlice: ChatSliceCreator<NoticesSlice> = () => ({
  hostedSetupGuidance: null,
  activeThreadCollapseCount: 0,
  threadQualityBannerDismissed: false,
});
