import { describe, expect, it } from 'vitest';
import { bytesToBase64Url } from '@/channel/base64url';
import type { TurnAttachment } from '@/chat/turnContextSources';
import { MAX_EDITED_IMAGE_BYTES, readEditedImageBlock } from './editedImageBlock';
import { imagesToEdit } from './imageEditRequest';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
const png64 = btoa(String.fromCharCode(...PNG));
const cat: TurnAttachment = {
  fileId: 'img-1',
  fileName: 'cat.png',
  scope: 'chat',
  manifest: { modality: 'image' },
};
const dog: TurnAttachment = { fileId: 'img-2', fileName: 'dog.jpg', scope: 'team' };
const notes: TurnAttachment = {
  fileId: 'doc-1',
  fileName: 'notes.png.txt',
  scope: 'chat',
  manifest: { modality: 'text' },
};

const fence = (json: string, tag = 'quorvel-edited-image') =>
  `Done.\n\n\`\`\`${tag}\n${json}\n\`\`\`\n`;

describe('which sends ask for an image edit', () => {
  it.each([
    ['Make it black and white', [cat, dog, notes], ['img-1', 'img-2']],
    ['请把这张图裁剪一下', [cat], ['img-1']],
    ['Crop the left side', [notes], []],
    ['What breed is this cat?', [cat], []],
    ['Please credit the photographer', [cat], []],
  ] as const)('%s', (text, attachments, ids) => {
    expect(imagesToEdit(text, attachments).map((a) => a.fileId)).toEqual(ids);
  });
});

describe('the edited picture in a reply', () => {
  it('reads the picture, its real type and the text without the block', () => {
    const read = readEditedImageBlock(
      fence(
        `{"sourceFileId":"img-2","mime":"image/jpeg","base64":"data:image/png;base64,${png64.slice(0, 8)}\\n${png64.slice(8)}","note":" grey "}`,
      ),
      [cat, dog],
    );
    expect(read).toMatchObject({
      kind: 'ok',
      textWithout: 'Done.',
      image: { source: dog, mime: 'image/png', note: 'grey' },
    });
    if (read.kind === 'ok') expect([...read.image.bytes]).toEqual([...PNG]);
  });

  const big = bytesToBase64Url(
    new Uint8Array(MAX_EDITED_IMAGE_BYTES + 3).map((_, i) => (i < PNG.length ? PNG[i]! : 0)),
  );
  it.each([
    ['no block', 'Here is your picture, described in words.', [cat], 'missing', ''],
    ['another tag', fence(`{"base64":"${png64}"}`, 'json'), [cat], 'missing', ''],
    ['not JSON', fence('{base64: 1'), [cat], 'invalid', 'not JSON'],
    ['a list', fence('[]'), [cat], 'invalid', 'not a JSON object'],
    ['unknown source', fence(`{"sourceFileId":"x","base64":"${png64}"}`), [cat], 'invalid', '"x"'],
    ['no source among two', fence(`{"base64":"${png64}"}`), [cat, dog], 'invalid', 'names none'],
    ['no base64', fence('{"sourceFileId":"img-1"}'), [cat], 'invalid', 'missing or empty'],
    ['not base64', fence('{"base64":"#not base64#"}'), [cat], 'invalid', 'not base64'],
    ['text bytes', fence(`{"base64":"${btoa('hello world')}"}`), [cat], 'invalid', 'PNG, JPEG'],
    ['too large', fence(`{"base64":"${big}"}`), [cat], 'invalid', 'more than'],
  ] as const)('%s', (_name, text, sources, kind, detail) => {
    const read = readEditedImageBlock(text, sources);
    expect(read.kind).toBe(kind);
    if (read.kind === 'invalid') expect(read.detail).toContain(detail);
  });
});
