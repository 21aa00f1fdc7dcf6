// The scheduled-task client of this page: the signed-in gateway base and the stored token.
import { getStoredAccessToken } from '@/auth/tokenStorage';
import { resolveApiBase } from '@/gateway/apiBase';
import { createScheduledTasksClient, type ScheduledTasksClient } from './scheduledTasksClient';
import type { Translate } from './scheduledTaskTexts';

export function pageScheduledTasksClient(t: Translate): ScheduledTasksClient {
  return createScheduledTasksClient({
    base: () => resolveApiBase() || null,
    accessToken: getStoredAccessToken,
    t,
  });
}
