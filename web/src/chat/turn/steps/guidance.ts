// What the model is told besides the user's words: the research focus right above the user's
// text, and, once every context block is in, the web tools' guidance (or the client's date
// line) and the conversation's connectors note on top.
import {
  formatClientCalendarHint,
  injectMainModelSearchToolsGuidance,
  type ChatMessage as ToolChatMessage,
} from '@/search/webToolGuidance';
import type { ModelMessage } from '@/channel';
import { mergeIntoLastUserMessage, type StepResult, type Turn } from './turn';

/** Step: the research focus, before any other context. */
export function addResearchFocus({ plan, messages }: Turn): StepResult | void {
  if (plan?.researchPrompt)
    return { messages: mergeIntoLastUserMessage(messages, plan.researchPrompt) };
}

/** Step: the guidance blocks, merged into the last user message. */
export function addGuidance({
  env,
  plan,
  status,
  modelSideTools,
  researchActive,
  ...turn
}: Turn): StepResult {
  let messages = turn.messages;
  const today = new Date(env.now());
  if (modelSideTools) {
    messages = injectMainModelSearchToolsGuidance(messages as ToolChatMessage[], {
      research: researchActive,
      now: today,
      locale: env.locale(),
    }) as ModelMessage[];
    status.show(env.t('status.mainModelToolsReady'));
  } else {
    messages = mergeIntoLastUserMessage(messages, formatClientCalendarHint(today, env.locale()));
  }
  if (plan?.connectorsNote) messages = mergeIntoLastUserMessage(messages, plan.connectorsNote);
  return { messages };
}
