// The model request and its stream: one request with the history, or the tool rounds when the
// model has tools; every phase, status and delta resets the idle watchdog; the growing reply
// (with the sources gathered so far) goes to the screen and the writer.
import type { JsonValue, ModelMessage } from '@/channel';
import { withSourceCatalog } from '../../reply/assistantMeta';
import { runWithIdleTimeout } from '../streamWatchdog';
import { default_tool_choice, run_tool_loop, type FunctionTool } from '@/search/toolLoop';
import { append_web_sources, type ChatMessage as ToolChatMessage } from '@/search/webToolGuidance';
import type { SearchHit } from '@/search/searchHits';
import { abortError, type StepResult, type Turn } from './turn';
import { requestFailed } from './requestFailure';

/** Step: send the request and stream the reply; a failure goes through the failure rules. */
export async function requestReply(turn: Turn): Promise<StepResult> {
  const { env, run, status, controller, chatId, placeholderId, plan, route } = turn;
  const model = turn.model!;
  status.show(
    turn.confidential
      ? env.t('status.confidentialInference', { engineId: route!.engineId! })
      : env.t('status.sendingToModel', { model }),
  );
  const tools: FunctionTool[] = plan?.tools ?? [];
  // The turn's tool calls share one context; its collected hits (else the pre-send search's)
  // are the reply's sources, carried as its source catalog while it streams and when stored.
  const executeCtx =
    tools.length > 0 ? plan!.executeContext(controller.signal, (text) => status.show(text)) : null;
  const hits: SearchHit[] = executeCtx ? executeCtx.collectedHits : turn.preSendHits;
  let rawStreamed = '';
  const onDelta = (text: string) => {
    rawStreamed = text;
    const display = hits.length > 0 ? withSourceCatalog(text, hits) : text;
    run.showStreamed(chatId, placeholderId, display);
    void turn.write(display, false);
  };
  const degradedCount = env.degradedCount?.(chatId) ?? 0;

  try {
    const answer = await runWithIdleTimeout(
      async (handle) => {
        const once = (roundMessages: ModelMessage[], toolChoice: string | undefined) =>
          env.request({
            model,
            engineId: route?.engineId ?? null,
            messages: roundMessages,
            conversationId: chatId,
            tools: tools.length > 0 ? (tools as unknown as JsonValue[]) : undefined,
            toolChoice,
            researchActive: turn.researchActive,
            degradedCount,
            signal: controller.signal,
            onPhase: (phase) => {
              handle.bump();
              if (phase === 'encrypting') status.show(env.t('status.confidentialEncrypting'));
              else if (phase === 'reverifying_epoch')
                status.show(env.t('status.confidentialReverifyingEpoch'));
              else status.show(env.t('status.inference.thinking'));
            },
            // A status line is not a sign of progress: only opened text is.
            onStatus: (text) => status.show(text),
            onDelta: (text) => {
              handle.bump();
              onDelta(text);
            },
          });
        if (tools.length === 0) {
          const single = await once(turn.messages, undefined);
          return { text: single.text, hits: turn.preSendHits };
        }
        const result = await run_tool_loop({
          messages: turn.messages as ToolChatMessage[],
          tools,
          tool_choice: default_tool_choice(tools),
          streamOnce: (roundMessages, toolChoice) =>
            once(roundMessages as ModelMessage[], toolChoice),
          signal: controller.signal,
          maxRounds: plan!.maxRounds,
          executeCtx: executeCtx!,
        });
        return { text: result.text, hits: result.hits };
      },
      env.idleLimitMs(),
      controller,
      env.timers,
    );
    if (controller.signal.aborted) throw abortError();
    // The reply is whole: what the request said while it ran (encrypting, thinking) is over.
    status.clear();
    if (answer.hits.length > 0) {
      onDelta(append_web_sources(rawStreamed.trim() || answer.text, { hits: answer.hits }));
    } else if (run.streamedText.trim() === '' && answer.text.trim() !== '') {
      onDelta(answer.text);
    }
    return {};
  } catch (error) {
    const handled = await requestFailed(turn, error);
    status.clear();
    if (handled.end) return { end: handled };
    return { requestFailed: true };
  }
}
