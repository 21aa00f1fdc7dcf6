// The research focus of the open chat, in the composer's search row: shown while the chat
// searches at research depth. The choice is kept per conversation and its prompt goes in front
// of the user's text when the turn researches.
import { useEffect, useState } from 'react';
import { useChat } from '@/chat/ChatContext';
import { researchSearchAllowed } from '@/gateway/serverConfig';
import { useLocale } from '@/locales/LocaleContext';
import {
  chooseResearchPrompt,
  chosenResearchPromptId,
  researchPromptsFrom,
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
  const [chosen, setChosen] = useState(() => (chatId ? chosenResearchPromptId(chatId) : ''));
  useEffect(() => setChosen(chatId ? chosenResearchPromptId(chatId) : ''), [chatId]);

  const config = chat.remoteAppConfig;
  const researchActive =
    settings.mode !== 'off' &&
    chat.threadSearchEnabled &&
    chat.threadSearchExperience === 'research' &&
    !localInference &&
    !!config &&
    researchSearchAllowed(config);
  if (!chatId || !researchActive) return null;

  const prompts = researchPromptsFrom(config.researchSystemPrompts);
  const current = prompts.find((p) => p.id === chosen) ?? prompts[0]!;
  return (
    <label className="flex items-center gap-1 text-xs" title={current.description}>
      {t('composer.researchPersona')}
      <select
        data-testid="composer-research-persona"
        aria-label={t('composer.researchPersonaAria')}
        value={current.id}
        onChange={(event) => {
          chooseResearchPrompt(chatId, event.target.value);
          setChosen(event.target.value);
        }}
        className="rounded border bg-transparent px-1"
      >
        {prompts.map((prompt) => (
          <option key={prompt.id} value={prompt.id} title={prompt.description}>
            {prompt.title}
          </option>
        ))}
      </select>
    </label>
  );
}
