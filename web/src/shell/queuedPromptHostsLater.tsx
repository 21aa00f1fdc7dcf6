// The window-wide questions that wait in a queue (an MCP tool's confirmation, the search
// review and consent, the question about a send's pictures): each dialog's code loads the first time a question is queued, and the
// dialog then stays mounted and follows the queue itself.
import { useSyncExternalStore } from 'react';
import { firstUseDialog } from '@/kit/firstUseComponent';
import { mcpConfirmations } from '@/mcp/mcpConfirmation';
import { searchPrompts } from '@/search/searchPrompts';
import { visionQuestions } from '@/chat/models/visionQuestions';

interface PromptQueue {
  current(): unknown;
  subscribe(listener: () => void): () => void;
}

function useQuestionQueued(queue: PromptQueue): boolean {
  return useSyncExternalStore(
    (changed) => queue.subscribe(changed),
    () => queue.current() !== null,
  );
}

const McpToolConfirmDialog = firstUseDialog<{ open: boolean }>(() =>
  import('@/mcp/McpToolConfirmDialog').then((m) => m.McpToolConfirmDialog),
);

const SearchPromptDialogs = firstUseDialog<{ open: boolean }>(() =>
  import('@/search/SearchPromptDialogs').then((m) => m.SearchPromptDialogs),
);

const VisionQuestionDialog = firstUseDialog<{ open: boolean }>(() =>
  import('@/chat/models/VisionQuestionDialog').then((m) => m.VisionQuestionDialog),
);

export function VisionQuestionHost() {
  return <VisionQuestionDialog open={useQuestionQueued(visionQuestions)} />;
}

export function McpToolConfirmHost() {
  return <McpToolConfirmDialog open={useQuestionQueued(mcpConfirmations)} />;
}

export function SearchPromptHost() {
  return <SearchPromptDialogs open={useQuestionQueued(searchPrompts)} />;
}
