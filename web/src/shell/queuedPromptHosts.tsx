// The hosts of the window-wide questions (an MCP tool's confirmation, the search review and
// consent, the question about a send's pictures) mount once the first screen has been drawn: only a send asks them, and a question
// queued before then waits in its queue until its host is there.
import { componentAfterFirstScreen } from '@/kit/afterFirstScreen';

export const McpToolConfirmHost = componentAfterFirstScreen(() =>
  import('./queuedPromptHostsLater').then((m) => m.McpToolConfirmHost),
);

export const SearchPromptHost = componentAfterFirstScreen(() =>
  import('./queuedPromptHostsLater').then((m) => m.SearchPromptHost),
);

export const VisionQuestionHost = componentAfterFirstScreen(() =>
  import('./queuedPromptHostsLater').then((m) => m.VisionQuestionHost),
);
