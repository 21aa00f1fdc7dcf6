// One turn of the send pipeline, as the list of its steps in order. Each step reads the turn's
// context and returns what it adds; it may end the turn or skip ahead to a named step.
import { addAttachments, addFolderContextAndSkill } from './contextPacks';
import { addGuidance, addResearchFocus } from './guidance';
import { addPlaceholder } from './placeholder';
import { admitResearch } from './researchAdmission';
import { confirmEngineTrust } from './engineTrust';
import { decideSearch } from './searchDecision';
import { fetchLinks } from './fetchLinks';
import { finishTurn } from './finishTurn';
import { addImageEditInstructions } from './imageEditInstructions';
import { saveEditedImage } from './editedImage';
import { openChat } from './openChat';
import { pauseAfterSearch } from './searchPause';
import { checkPrompt } from './promptGuard';
import { preSendSearch } from './preSendSearch';
import { readHistory } from './history';
import { requestReply } from './requestReply';
import { requireModel } from './requireModel';
import { runAgentTeam } from './agentTeam';
import { signInGate } from './signInGate';
import { storeReply } from './storeReply';
import { storeUserMessage } from './userMessage';
import { CONTINUE_NEXT, type Turn, type TurnEnd, type TurnStep } from './turn';

export const TURN_STEPS: readonly { name: string; step: TurnStep }[] = [
  { name: 'signInGate', step: signInGate },
  { name: 'openChat', step: openChat },
  { name: 'storeUserMessage', step: storeUserMessage },
  { name: 'addPlaceholder', step: addPlaceholder },
  { name: 'confirmEngineTrust', step: confirmEngineTrust },
  { name: 'readHistory', step: readHistory },
  { name: 'decideSearch', step: decideSearch },
  { name: 'requireModel', step: requireModel },
  // Each context block goes on top of the ones before it: the research focus ends up right
  // above the user's text, the guidance and connectors note at the very top.
  { name: 'addResearchFocus', step: addResearchFocus },
  { name: 'preSendSearch', step: preSendSearch },
  { name: 'addFolderContextAndSkill', step: addFolderContextAndSkill },
  { name: 'fetchLinks', step: fetchLinks },
  { name: 'addAttachments', step: addAttachments },
  { name: 'addImageEditInstructions', step: addImageEditInstructions },
  { name: 'pauseAfterSearch', step: pauseAfterSearch },
  { name: 'checkPrompt', step: checkPrompt },
  { name: 'runAgentTeam', step: runAgentTeam },
  { name: 'addGuidance', step: addGuidance },
  { name: 'admitResearch', step: admitResearch },
  { name: 'requestReply', step: requestReply },
  { name: 'saveEditedImage', step: saveEditedImage },
  { name: 'storeReply', step: storeReply },
  { name: 'finishTurn', step: finishTurn },
];

function stepIndex(name: string): number {
  const index = TURN_STEPS.findIndex((s) => s.name === name);
  if (index < 0) throw new Error(`no turn step named ${name}`);
  return index;
}

export async function runTurn(turn: Turn): Promise<TurnEnd> {
  let index = 0;
  while (index < TURN_STEPS.length) {
    const { end, skipTo, ...adds } = (await TURN_STEPS[index]!.step(turn)) ?? {};
    Object.assign(turn, adds);
    if (end) return end;
    index = skipTo ? stepIndex(skipTo) : index + 1;
  }
  return CONTINUE_NEXT;
}
