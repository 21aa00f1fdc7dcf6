// A send that asks to edit its attached pictures tells the model how to return the edited one.
import { imageEditInstructions, imagesToEdit } from '@/imageEdit/imageEditRequest';
import { mergeIntoLastUserMessage, type StepResult, type Turn } from './turn';

/** Step: the image-edit instructions, with the attachments, when the text asks for an edit. */
export function addImageEditInstructions(turn: Turn): StepResult | void {
  // An agent team answers in its own words; it returns no pictures.
  if (turn.team) return;
  const sources = imagesToEdit(turn.entry.text, turn.entry.pendingAttachments);
  if (sources.length === 0) return;
  return {
    messages: mergeIntoLastUserMessage(turn.messages, imageEditInstructions(sources)),
    imageEditSources: sources,
  };
}
