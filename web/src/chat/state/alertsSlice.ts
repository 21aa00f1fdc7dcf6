// The chat screen's alerts: shown in order, each dismissed on its own, with the chat that was
// open when it was raised (a new chat starts without the last one's errors); a network fault's
// alerts also go by themselves once the gateway answers again. Every alert is an error the user
// is told about, so it is recorded in the diagnostics log before it shows.
import { useMemo } from 'react';
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import type { ChatAlert } from '../chatTypes';
import type { ChatSliceCreator, AlertsSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

export const createAlertsSlice: ChatSliceCreator<AlertsSlice> = (set, get) => ({
  alerts: [],
  nextAlertId: 1,
  showErrorAlert: (title, body, network) => {
    logDiagnostic('error', title, body);
    set((state) => ({
      alerts: [
        ...state.alerts,
        {
          id: state.nextAlertId,
          title,
          body,
          chatId: get().activeId,
          ...(network ? { network: true as const } : {}),
        },
      ],
      nextAlertId: state.nextAlertId + 1,
    }));
  },
  dropAlert: (id) => set((state) => ({ alerts: state.alerts.filter((a) => a.id !== id) })),
  dropNetworkAlerts: () =>
    set((state) =>
      state.alerts.some((a) => a.network)
        ? { alerts: state.alerts.filter((a) => !a.network) }
        : state,
    ),
});

/** The alerts raised while `chatId` was open. */
export function alertsOfChat(alerts: ChatAlert[], chatId: string | null): ChatAlert[] {
  return alerts.filter((alert) => alert.chatId === chatId);
}

/** The open chat's alerts; re-renders the caller only when they change. */
export function useChatAlerts(): ChatAlert[] {
  const alerts = useChatState((state) => state.alerts);
  const activeId = useChatState((state) => state.activeId);
  return useMemo(() => alertsOfChat(alerts, activeId), [alerts, activeId]);
}
