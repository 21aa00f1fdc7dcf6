// The research focus of the open chat, in the composer's search row: shown while the chat
// searches at research depth. The choice is kept per conversation; made before the chat exists
// (no chat open, or a new chat not yet sent), it goes with the next new chat. Its prompt goes in
// front of the user's text when the turn researches.
import { useEffect, useRef, useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { researchSearchAllowed } from '@/gateway/serverConfig';
import { useLocale } from '@/locales/LocaleContext';
import {
  chooseResearchPrompt,
  DEFAULT_RESEARCH_PROMPT,
  newChatResearchPrompt,
  researchPromptsFrom,
  storedResearchPromptId,
  type ResearchPrompt,
} from './pipeline/researchPrompts';
import { useSearchSettings } from './useSearchSettings';

export function ResearchPersonaSelect({
  chatId,
  localInference = false,
}: {
  chatId: string | null;
  localInference?: boolean;
}) {
  const { t } = useLocale();
  const chat = useChat();
  const settings = useSearchSettings(localInference);
  const isNew = chatId === null || chat.isDraftChat(chatId);
  // A new chat's choice stays with it when it is stored (its first turn takes the choice over).
  const read = () =>
    (isNew ? null : storedResearchPromptId(chatId)) ?? newChatResearchPrompt.get() ?? 'default';
  const [chosen, setChosen] = useState(read);

  // Moving to another stored chat drops a choice made for a new one.
  const previous = useRef(chatId);
  useEffect(() => {
    if (previous.current !== chatId && !isNew) newChatResearchPrompt.forget();
    previous.current = chatId;
    setChosen(read());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId, isNew]);

  const config = chat.remoteAppConfig;
  const researchActive =
    settings.mode !== 'off' &&
    chat.threadSearchEnabled &&
    chat.threadSearchExperience === 'research' &&
    !localInference &&
    !!config &&
    researchSearchAllowed(config);
  if (!researchActive) return null;

  const prompts = researchPromptsFrom(config.researchSystemPrompts);
  const current = prompts.find((p) => p.id === chosen) ?? prompts[0]!;
  // The built-in prompt is named in the page's language; the gateway's own are shown as it sends them.
  const named = (prompt: ResearchPrompt) =>
    prompt === DEFAULT_RESEARCH_PROMPT
      ? {
          title: t('composer.researchPersonaDefault'),
          description: t('composer.researchPersonaDefaultHint'),
        }
      : prompt;
  return (
    <label className="flex items-center gap-1 text-xs" title={named(current).description}>
      {t('composer.researchPersona')}
      <select
        data-testid="composer-research-persona"
        aria-label={t('composer.researchPersonaAria')}
        value={current.id}
        onChange={(event) => {
          const id = event.target.value;
          if (isNew) newChatResearchPrompt.set(id);
          else chooseResearchPrompt(chatId, id);
          setChosen(id);
        }}
        className="rounded border bg-transparent px-1"
      >
        {prompts.map((prompt) => (
          <option key={prompt.id} value={prompt.id} title={named(prompt).description}>
            {named(prompt).title}
          </option>
        ))}
      </select>
    </label>
  );
}
