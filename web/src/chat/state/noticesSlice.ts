// The composer's notices that the provider derives: the first unmet step of a confidential
// send and the open chat's count of replies stopped for repetition.
import type { ChatSliceCreator, NoticesSlice } from './chatStateTypes';

export const createNoticesSlice: ChatSliceCreator<NoticesSlice> = () => ({
  hostedSetupGuidance: null,
  setupGuidanceForSend: null,
  activeThreadCollapseCount: 0,
  threadQualityBannerDismissed: false,
});
