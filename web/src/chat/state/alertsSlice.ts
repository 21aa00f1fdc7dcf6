// The chat screen's alerts: shown in order, each dismissed on its own. Every alert is an error
// the user is told about, so it is recorded in the diagnostics log before it shows.
import { logDiagnostic } from '@/diagnostics/diagnosticsLog';
import type { ChatAlert } from '../chatTypes';
import type { ChatSliceCreator, AlertsSlice } from './chatStateTypes';
import { useChatState } from './ChatStateContext';

export const createAlertsSlice: ChatSliceCreator<AlertsSlice> = (set) => ({
  alerts: [],
  nextAlertId: 1,
  showErrorAlert: (title, body) => {
    logDiagnostic('error', title, body);
    set((state) => ({
      alerts: [...state.alerts, { id: state.nextAlertId, title, body }],
      nextAlertId: state.nextAlertId + 1,
    }));
  },
  dropAlert: (id) => set((state) => ({ alerts: state.alerts.filter((a) => a.id !== id) })),
});

/** The alerts on screen; re-renders the caller only when they change. */
export function useChatAlerts(): ChatAlert[] {
  return useChatState((state) => state.alerts);
}
