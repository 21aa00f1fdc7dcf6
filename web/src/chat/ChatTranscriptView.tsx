// PLACEHOLDER: the transcript view lands with the chat pipeline.
import { ScrollArea } from '@/kit/ScrollArea';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';

export function ChatTranscriptView() {
  return (
    <ScrollArea className="min-h-0 flex-1" data-testid="chat-transcript">
      <div className="mx-auto max-w-3xl p-4">
        <PlaceholderNotice name="ChatTranscriptView" />
      </div>
    </ScrollArea>
  );
}
