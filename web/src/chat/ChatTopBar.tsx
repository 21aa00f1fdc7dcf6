// The chat top bar: the wordmark, the model picker and the task-model picker.
import type { ReactNode } from 'react';
import { Wordmark } from '@/kit/Wordmark';
import { ChatModelPicker } from './ChatModelPicker';
import { ChatTaskModelPicker } from './ChatTaskModelPicker';

export function ChatTopBar({
  mobileMenuTrigger,
}: {
  onOpenInferenceSettings: (sub: 'hosted' | 'local') => void;
  mobileMenuTrigger?: ReactNode;
}) {
  return (
    <header
      data-testid="chat-top-bar"
      className="flex items-center gap-2 border-b px-4 py-2 max-md:pl-[max(16px,var(--app-sal,0px))] max-md:pt-[calc(var(--app-sat,0px)+8px)] max-md:pb-2.5"
    >
      <span className="md:hidden">{mobileMenuTrigger}</span>
      <Wordmark size="sm" />
      {/* The pickers keep their whole texts: where the bar is too narrow for both on one line,
          the task-model picker moves to a line of its own. */}
      <div className="ml-auto flex min-w-0 flex-wrap items-center justify-end gap-x-3 gap-y-1">
        <ChatModelPicker />
        <ChatTaskModelPicker />
      </div>
    </header>
  );
}
