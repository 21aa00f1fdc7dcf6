// The help answer on the local model route: the manual-grounded messages streamed from the local
// model server the chat uses, in that server's dialect.
import { streamLocalChat } from '@/chat/local/localChat';
import type { AppLocale } from '@/locales/i18n';
import type { LocalChatRequest } from './helpAnswers';

export function createLocalHelpStreamer(route: {
  /** The dialect of the chosen local server ("vllm" and "openai-compatible" speak the OpenAI form, others Ollama's). */
  provider: () => string;
  locale: () => AppLocale;
}): (request: LocalChatRequest) => Promise<void> {
  return async (request) => {
    await streamLocalChat({
      baseUrl: request.baseUrl,
      model: request.model,
      messages: request.messages,
      signal: request.signal,
      preferLocalOllama: request.preferLocal,
      modelProvider: route.provider(),
      locale: route.locale(),
      onDelta: request.onDelta,
    });
  };
}
