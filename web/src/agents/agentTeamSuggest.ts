// Whether the composer suggests an agent team for a message that looks like one (a setting of
// this device, read with the chat state's first render).
export const AGENT_TEAMS_SUGGEST_KEY = 'quorvel.agentTeamsAutoSuggest.v1';

/** The suggestion setting: on unless stored as "0". */
export function readTeamSuggestSetting(): boolean {
  try {
    return localStorage.getItem(AGENT_TEAMS_SUGGEST_KEY) !== '0';
  } catch {
    return true;
  }
}

export function writeTeamSuggestSetting(on: boolean): void {
  try {
    localStorage.setItem(AGENT_TEAMS_SUGGEST_KEY, on ? '1' : '0');
  } catch {
    // kept for this page only
  }
}
