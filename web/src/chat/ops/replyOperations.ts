// What the user does with a reply or a thread once the send path is there: regenerate, continue
// or remove a reply, reword a message the guard stopped, summarise a looping thread into a new
// chat, and keep a turn as a skill.
import { isGemma4Model } from '../models/modelFamilies';
import type { SendPathCode } from '../turn/sendPathOnFirstUse';
import type { ReplyActionContext } from '../turn/replyActions';
import type { ChatTurnRunner } from '../turn/chatTurnRunner';
import { TITLE_MAX } from '../turn/chatTitleLimit';
import { openDraft, reloadSummaries } from '../state/chatSelection';
import { threadQualityIn } from '../turn/threadQualityState';
import type { ChatPorts } from './chatPorts';
import { completeTask, randomId } from './turnEnvironment';

const REWORDING_TIMEOUT_MS = 45_000;

function replyActionContext(ports: ChatPorts, runner: ChatTurnRunner): ReplyActionContext {
  const { state, transcript } = ports;
  return {
    get store() {
      const current = ports.store();
      if (!current) throw new Error('chat store is not ready');
      return current;
    },
    activeChatId: () => state.getState().activeId,
    isSending: () => runner.isSending,
    streamingChatId: () => runner.streaming.chatId,
    shownMessages: () => transcript.get(),
    setShownMessages: (chatId, next) => {
      if (state.getState().activeId === chatId) transcript.set(next);
    },
    reloadSummaries: () => reloadSummaries(ports),
    refresh: async (chatId) => {
      const loaded = (await ports.store()?.getMessages(chatId)) ?? [];
      if (state.getState().activeId === chatId) transcript.set(loaded);
    },
    sendUserMessage: ports.sendUserMessage,
    continuePrompt: () => runner.continuePrompt(),
    now: () => Date.now(),
    t: (key) => ports.t(key),
    alert: ports.alert,
  };
}

/** Runs a reply action (regenerate, continue, remove) once the send path is there. */
export async function runReplyAction(
  ports: ChatPorts,
  act: (code: SendPathCode, context: ReplyActionContext) => Promise<unknown>,
): Promise<void> {
  const path = await ports.readySendPath();
  if (path) await act(path.code, replyActionContext(ports, path.runner));
}

export function regenerateAssistantMessage(ports: ChatPorts, id: string): Promise<void> {
  return runReplyAction(ports, (code, context) => code.regenerateAssistantMessage(context, id));
}

export function continueAssistantMessage(ports: ChatPorts, id: string): Promise<void> {
  return runReplyAction(ports, (code, context) => code.continueAssistantMessage(context, id));
}

export function removeAssistantMessage(ports: ChatPorts, chatId: string, id: string) {
  return runReplyAction(ports, (code, context) => code.removeAssistantMessage(context, chatId, id));
}

export function removeConversationRound(ports: ChatPorts, chatId: string, id: string) {
  return runReplyAction(ports, (code, context) =>
    code.removeConversationRound(context, chatId, id),
  );
}

/** Asks the task model for a wording the guard lets through and puts it in the composer. */
export async function suggestSaferWordingForGuard(
  ports: ChatPorts,
  input: { blockedUserText: string; categories: string[] },
): Promise<boolean> {
  const { chatModels, t } = ports;
  const publishStatus = ports.state.getState().publishStatus;
  const text = input.blockedUserText.trim();
  if (text === '') return false;
  const model = chatModels.effectiveTaskModel();
  if (!model) {
    publishStatus(t('status.suggestSaferNoTaskModel'));
    return false;
  }
  const local = chatModels.localTarget();
  if (chatModels.state.mode === 'local' && !local) {
    ports.alert(t('localInference.unavailable.title'), t('localInference.unavailable.body'));
    return false;
  }
  const path = await ports.readySendPath();
  if (!path) return false;
  const { code } = path;
  publishStatus(t('status.suggestSaferWording'));
  try {
    const suggestion = await code.suggestSaferWording({
      policy: ports.config(),
      taskModel: model,
      userText: text,
      categories: input.categories,
      completeTask: ({ system, user, signal }) =>
        completeTask(ports, code, {
          model,
          conversationId: `task-rewrite:${randomId()}`,
          system,
          user,
          timeoutMs: REWORDING_TIMEOUT_MS,
          signal,
        }),
    });
    publishStatus(null);
    ports.prefillComposer(suggestion);
    return true;
  } catch (error) {
    publishStatus(code.rewordingStatusLine(code.rewordingFailureText(error, t)));
    return false;
  }
}

/** Regenerates the last reply cut for repeating itself in the open chat. */
export async function regenerateLastRepetitionAssistant(ports: ChatPorts): Promise<void> {
  if (!ports.state.getState().activeId) return;
  const path = await ports.readySendPath();
  if (!path || path.runner.isSending) return;
  const reply = path.code.lastRepetitionReply(ports.transcript.get());
  if (reply)
    await path.code.regenerateAssistantMessage(replyActionContext(ports, path.runner), reply.id);
}

/** Summarises a thread whose replies degrade into a new chat and goes on there. */
export async function summarizeAndContinueThread(ports: ChatPorts): Promise<void> {
  const path = await ports.readySendPath();
  if (!path) return;
  const { env, runner } = path;
  const { state, chatModels } = ports;
  const threadQuality = threadQualityIn(ports.threadQuality);
  await path.code.summarizeAndContinueThread({
    activeChatId: () => state.getState().activeId,
    isSending: () => runner.isSending,
    degradedCount: (chatId) => threadQuality.count(chatId),
    chatModel: () => chatModels.effectiveModel() ?? env.models()[0] ?? null,
    isGemma4Model,
    transportAvailable: () => env.route() !== null,
    showLocalInferenceUnavailable: () =>
      ports.alert(
        ports.t('localInference.unavailable.title'),
        ports.t('localInference.unavailable.body'),
      ),
    messages: async (chatId) => (await ports.store()?.getMessages(chatId)) ?? [],
    chatTitle: (chatId) =>
      (ports.storage()?.summaries ?? state.getState().summaries).find((s) => s.id === chatId)
        ?.title ?? null,
    taskModel: (input) =>
      env.taskModel ? env.taskModel(input) : Promise.reject(new Error('no task model')),
    publishStatus: state.getState().publishStatus,
    createStoredChat: async () => {
      openDraft(ports);
      return runner.ensureStoredChat();
    },
    renameChat: async (chatId, title) => {
      // A title over the limit leaves the chat's own title.
      if ([...title].length > TITLE_MAX) return false;
      await ports.store()?.touchChatMeta(chatId, title);
      await reloadSummaries(ports).catch(() => undefined);
      return true;
    },
    resetDegradedCount: (chatId) => threadQuality.reset(chatId),
    sendUserMessage: ports.sendUserMessage,
    t: (key) => ports.t(key),
    alert: ports.alert,
  });
}

/** Opens the skills sheet with a skill drafted from a turn of the open chat. */
export async function saveChatTurnAsSkill(
  ports: ChatPorts,
  userText: string,
  assistantText: string,
): Promise<void> {
  const { state } = ports;
  const id = state.getState().activeId;
  const known = ports.storage()?.summaries ?? state.getState().summaries;
  const title = known.find((s) => s.id === id)?.title ?? null;
  const path = await ports.readySendPath();
  if (!path) return;
  state.getState().putSkillsSheetSeed({
    nonce: Date.now(),
    draft: path.code.draftFromChatTurn(userText, assistantText, title),
  });
  state.getState().putSkillsSheetOpen(true);
}

/** Hides the thread-quality banner of the open chat until its next looped reply. */
export function dismissThreadQualityBanner(ports: ChatPorts): void {
  const active = ports.state.getState().activeId;
  if (active) threadQualityIn(ports.threadQuality).dismiss(active);
}
