// What the model is told besides the user's words: the research focus, the web tools' guidance
// (or the client's date line) and the conversation's connectors note.
import {
  formatClientCalendarHint,
  injectMainModelSearchToolsGuidance,
  type ChatMessage as ToolChatMessage,
} from '@/search/webToolGuidance';
import type { ModelMessage } from '../../kivChatRequest';
import { mergeIntoLastUserMessage, type StepResult, type Turn } from './turn';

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
  // The research focus sits right above the user's text, under every other context block.
  if (plan?.researchPrompt) messages = mergeIntoLastUserMessage(messages, plan.researchPrompt);
  if (modelSideTools) {
    messages = injectMainModelSearchToolsGuidance(messages as ToolChatMessage[], {
      research: researchActive,
      now: today,
    }) as ModelMessage[];
    status.show(env.t('status.mainModelToolsReady'));
  } else {
    messages = mergeIntoLastUserMessage(messages, formatClientCalendarHint(today));
  }
  if (plan?.connectorsNote) messages = mergeIntoLastUserMessage(messages, plan.connectorsNote);
  return { messages };
}
