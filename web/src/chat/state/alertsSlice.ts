// The chat screen's alerts: shown in order, each dismissed on its own.
import type { ChatAlert } from '../ChatContext';
import type { ChatSliceCreator } from './chatState';
import { useChatState } from './ChatStateContext';

export interface AlertsSlice {
  alerts: ChatAlert[];
  /** The id the next alert gets; ids are never reused while the chat screen lives. */
  nextAlertId: number;
  pushAlert: (title: string, body?: string) => void;
  dropAlert: (id: number) => void;
}

export const createAlertsSlice: ChatSliceCreator<AlertsSlice> = (set) => ({
  alerts: [],
  nextAlertId: 1,
  pushAlert: (title, body) =>
    set((state) => ({
      alerts: [...state.alerts, { id: state.nextAlertId, title, body }],
      nextAlertId: state.nextAlertId + 1,
    })),
  dropAlert: (id) => set((state) => ({ alerts: state.alerts.filter((a) => a.id !== id) })),
});

/** The alerts on screen; re-renders the caller only when they change. */
export function useChatAlerts(): ChatAlert[] {
  return useChatState((state) => state.alerts);
}
