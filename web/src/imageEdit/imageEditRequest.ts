// Whether a send asks to edit its attached pictures, and what the model is then told: return
// the edited picture in one fenced block tagged "quorvel-edited-image" (read back by
// editedImageBlock.ts after the reply).
import type { TurnAttachment } from '@/chat/turnContextSources';

export const EDITED_IMAGE_FENCE = 'quorvel-edited-image';

const IMAGE_NAME = /\.(png|jpe?g|webp|gif)$/i;

/** Edit words of either language; English ones as whole words. */
const EDIT_WORDS = new RegExp(
  [
    String.raw`\b(?:edit|crop|rotate|flip|mirror|resize|brighten|darken|blur|sharpen|retouch|recolou?r|invert|grayscale|greyscale|desaturate)\b`,
    String.raw`\bblack[ -]and[ -]white\b`,
    String.raw`\bremove the background\b`,
    String.raw`\bmake (?:it|the (?:image|picture|photo))\b`,
    '编辑|修改图|修图|裁剪|旋转|翻转|调亮|调暗|模糊|锐化|黑白|灰度|去背景|抠图|反色',
  ].join('|'),
  'i',
);

function isImage(attachment: TurnAttachment): boolean {
  const manifest = attachment.manifest as { modality?: unknown } | undefined;
  if (manifest && typeof manifest.modality === 'string') return manifest.modality === 'image';
  return IMAGE_NAME.test(attachment.fileName);
}

/** The attached pictures the user text asks to edit (none when it asks for no edit). */
export function imagesToEdit(
  userText: string,
  attachments: readonly TurnAttachment[],
): TurnAttachment[] {
  if (!EDIT_WORDS.test(userText)) return [];
  return attachments.filter(isImage);
}

/** What the model is told when the user asks to edit `images`. */
export function imageEditInstructions(images: readonly TurnAttachment[]): string {
  const listed = images.map((image) => `- ${image.fileName} (fileId: ${image.fileId})`);
  return [
    '# Image edit',
    '',
    'The user asks to edit the attached picture(s):',
    ...listed,
    '',
    'Describe the edit in a sentence or two, then return the edited picture in exactly one fenced',
    `code block tagged ${EDITED_IMAGE_FENCE} that holds one JSON object:`,
    '',
    '```' + EDITED_IMAGE_FENCE,
    '{"sourceFileId": "<fileId of the picture you edited>", "mime": "image/png", "base64": "<the edited picture, standard base64>", "note": "<what you changed, one line>"}',
    '```',
    '',
    'The client saves the picture next to this chat and shows it under your reply.',
  ].join('\n');
}
