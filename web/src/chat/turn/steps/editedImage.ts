// After a reply to an image edit: the edited picture it returned is saved next to the chat
// (the vault's derived images), the reply keeps its text without the picture's block and
// records the result, which the chat shows under the reply. A reply without a usable picture,
// or one that could not be saved, leaves the notice above the composer.
import { readAssistantMeta, withAssistantMeta } from '../../reply/assistantMeta';
import { isErrorReply } from '../../reply/storedReply';
import { turnContextSources } from '../../turnContextSources';
import { readEditedImageBlock } from '@/imageEdit/editedImageBlock';
import { imageEditNotice } from '@/imageEdit/imageEditNotice';
import { messageOf, type Turn } from './turn';

/** Step: keep the edited picture of the reply, when the send asked for one (before the reply
 *  is stored). */
export async function saveEditedImage(turn: Turn): Promise<void> {
  const { env, run, status, chatId, imageEditSources } = turn;
  if (imageEditSources.length === 0 || turn.requestFailed) return;
  const content = run.streamedText;
  if (content.trim() === '' || isErrorReply(content)) return;
  const { body, meta } = readAssistantMeta(content);
  const block = readEditedImageBlock(body, imageEditSources);
  if (block.kind === 'missing') {
    imageEditNotice.show({
      title: env.t('imageEdit.alert.missingPlanTitle'),
      body: env.t('imageEdit.alert.missingPlanBody'),
    });
    return;
  }
  if (block.kind === 'invalid') {
    imageEditNotice.show({
      title: env.t('imageEdit.alert.invalidPlanTitle'),
      body: env.t('imageEdit.alert.invalidPlanBody', { detail: block.detail }),
    });
    return;
  }
  const { image } = block;
  status.show(env.t('imageEdit.status.savingGeneric'));
  try {
    const vault = turnContextSources().vault;
    if (!vault) throw new Error('no vault on this platform');
    const saved = await vault.saveChatDerivedImage(chatId, {
      bytes: image.bytes,
      mime: image.mime,
      derivedFrom: {
        fileId: image.source.fileId,
        fileName: image.source.fileName,
        scope: image.source.scope,
      },
      ...(image.note ? { note: image.note } : {}),
    });
    const reply = withAssistantMeta(
      block.textWithout || env.t('imageEdit.status.done', { fileName: saved.fileName }),
      {
        ...meta,
        imageEditResult: {
          sourceFileId: image.source.fileId,
          derivedFileId: saved.fileId,
          derivedFileName: saved.fileName,
          recipeVersion: 1,
          stepsCompleted: 1,
          stepsFailed: 0,
        },
      },
    );
    // The reply step stores it (and asks for follow-ups on the text without the picture).
    run.streamedText = reply;
    run.setLiveContent(turn.placeholderId, reply);
    imageEditNotice.show(null);
    status.show(env.t('imageEdit.status.done', { fileName: saved.fileName }));
  } catch (error) {
    env.log?.('saving the edited image failed', error);
    imageEditNotice.show({
      title: env.t('imageEdit.alert.failedTitle'),
      body: `${env.t('imageEdit.alert.failedBody')}\n${messageOf(error)}`,
    });
  }
}
