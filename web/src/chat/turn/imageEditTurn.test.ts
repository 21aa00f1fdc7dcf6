import { afterEach, describe, expect, it } from 'vitest';
import { imageEditNotice } from '@/imageEdit/imageEditNotice';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { VaultService } from '@/vault/vaultService';
import { readAssistantMeta } from '../reply/assistantMeta';
import { setTurnContextSources, type TurnContextSources } from '../turnContextSources';
import { createTurnHarness, storedMessages } from './turnTestHarness';

// An image edit through the real turn: the instructions go with the request, the picture the
// reply returns is kept in the chat's derived images and shown under the reply; a reply without
// a usable picture, or one that cannot be kept, leaves the notice above the composer.
const CHAT = '0f8fad5b-d9cb-469f-a165-70867728950e';
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
const cat = {
  fileId: 'img-1',
  fileName: 'cat.png',
  scope: 'chat' as const,
  chatId: CHAT,
  manifest: { modality: 'image' },
};
const block = (base64: string) =>
  `Turned it grey.\n\n\`\`\`quorvel-edited-image\n{"sourceFileId":"img-1","base64":"${base64}"}\n\`\`\``;

async function setUp(withChatFolder = true) {
  const volume = new MemoryMarkdownVolume();
  if (withChatFolder)
    await volume.writeUtf8(`chats/cat--${CHAT}/conversation.md`, `---\nchatId: ${CHAT}\n---\n`);
  const vault = new VaultService(volume);
  setTurnContextSources({ vault } as unknown as TurnContextSources);
  const h = createTurnHarness();
  await h.store.createChat(CHAT);
  h.screen.active = CHAT;
  return { h, vault };
}

describe('an image edit in a turn', () => {
  afterEach(() => {
    setTurnContextSources(null);
    imageEditNotice.show(null);
  });

  it('sends the instructions, keeps the picture and records it under the text of the reply', async () => {
    const { h, vault } = await setUp();
    imageEditNotice.show({ title: 'an older failure', body: '' });
    h.scripts.push([{ delta: block(btoa(String.fromCharCode(...PNG))) }]);
    await h.runner.sendUserMessage('Make it black and white', { attachments: [cat] });

    const sent = String(h.requests[0]!.messages.at(-1)!.content);
    expect(sent).toContain('# Image edit');
    expect(sent).toContain('cat.png (fileId: img-1)');
    const { body, meta } = readAssistantMeta((await storedMessages(h)).at(-1)!.content);
    expect(body.trim()).toBe('Turned it grey.');
    expect(meta.imageEditResult).toMatchObject({
      sourceFileId: 'img-1',
      derivedFileName: 'cat-edited.png',
      stepsCompleted: 1,
    });
    const kept = await vault.readChatDerivedBytesByFileId(
      CHAT,
      meta.imageEditResult!.derivedFileId,
    );
    expect([...kept!]).toEqual([...PNG]);
    expect(imageEditNotice.get()).toBeNull();
  });

  it.each([
    {
      name: 'no picture in the reply',
      reply: 'I cannot edit pictures, sorry.',
      chatFolder: true,
      title: 'No edited image in the reply',
    },
    {
      name: 'a block that holds no picture',
      reply: block(btoa('plain text')),
      chatFolder: true,
      title: 'Edited image block could not be parsed',
    },
    {
      name: 'a picture that cannot be kept',
      reply: block(btoa(String.fromCharCode(...PNG))),
      chatFolder: false,
      title: 'Image edit failed',
    },
  ])('$name: the notice, and the reply as it came', async ({ reply, chatFolder, title }) => {
    const { h } = await setUp(chatFolder);
    h.scripts.push([{ delta: reply }]);
    await h.runner.sendUserMessage('Crop the picture', { attachments: [cat] });
    expect(imageEditNotice.get()?.title).toBe(title);
    const stored = (await storedMessages(h)).at(-1)!.content;
    expect(readAssistantMeta(stored).meta.imageEditResult).toBeUndefined();
    expect(stored).toContain(reply.split('\n')[0]);
  });

  it('asks for nothing and saves nothing when the text asks for no edit', async () => {
    const { h } = await setUp();
    h.scripts.push([{ delta: 'A tabby cat.' }]);
    await h.runner.sendUserMessage('What breed is this?', { attachments: [cat] });
    expect(String(h.requests[0]!.messages.at(-1)!.content)).not.toContain('# Image edit');
    expect(imageEditNotice.get()).toBeNull();
  });
});
