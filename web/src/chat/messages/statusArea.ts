// When the transcript's status area (status line, progress chips, queue) is on screen: with
// messages queued, or when the open chat is the one with the running turn (or no chat streams)
// and there is a status line or a turn running. The composer shows the progress chips itself
// while it is not.
export interface StatusAreaFacts {
  activeId: string | null;
  isSending: boolean;
  streamingChatId: string | null;
  sendStatus: string | null;
  queuedCount: number;
}

export function statusAreaShown(facts: StatusAreaFacts): boolean {
  const streamingHere = facts.isSending && facts.streamingChatId === facts.activeId;
  return (
    facts.queuedCount > 0 ||
    ((streamingHere || facts.streamingChatId === null) && (!!facts.sendStatus || facts.isSending))
  );
}
