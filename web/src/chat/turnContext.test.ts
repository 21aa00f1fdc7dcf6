import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SharedContext } from '@/sharedContext/sharedContext';
import { VolumeSharedContextStorage } from '@/sharedContext/sharedContextStorage';
import { pngImage, textPdf } from '@/testing/documentFixtures';
import type { ImageCodec } from '@/vault/imagePrep';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { VaultService } from '@/vault/vaultService';
import { applyTurnContext, type TurnAttachment, type TurnContextSources } from './turnContext';

const codec: ImageCodec = {
  size: () => Promise.resolve({ width: 10, height: 10 }),
  toJpeg: () => Promise.resolve(new Uint8Array([0xff, 0xd8, 0xff])),
};

let volume: MemoryMarkdownVolume;
let from: TurnContextSources;
let attachments: TurnAttachment[];

beforeEach(async () => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  volume = new MemoryMarkdownVolume();
  await volume.writeUtf8('chats/c1/conversation.md', '---\nchat_id: chat-1\n---\n');
  let n = 0;
  const vault = new VaultService(volume, () => `f${++n}`);
  from = { vault, sharedContext: new SharedContext(new VolumeSharedContextStorage(volume)) };
  await from.sharedContext.addItem(['Work'], {
    kind: 'note',
    title: 'Rule',
    pinned: true,
    note: { body: 'Always answer in French.' },
  });
  const pdf = await vault.saveChatAttachment('chat-1', {
    fileName: 'report.pdf',
    bytes: textPdf(['The revenue grew by ten percent in March.']),
    declaredMime: 'application/pdf',
  });
  const image = await vault.saveTeamReference({
    fileName: 'chart.png',
    bytes: pngImage(20, 10),
    declaredMime: 'image/png',
  });
  attachments = [
    {
      fileId: pdf.fileId,
      fileName: pdf.fileName,
      scope: 'chat',
      chatId: 'draft',
      manifest: pdf.manifest,
    },
    { fileId: image.fileId, fileName: image.fileName, scope: 'team' },
  ];
});

const input = () => ({
  messages: [
    { role: 'system', content: 'sys' },
    { role: 'user', content: 'How did revenue grow?' },
  ],
  chatId: 'chat-1',
  categoryPath: ['Work'],
  userText: 'How did revenue grow?',
  skill: {
    kind: 'draft' as const,
    title: 'Brief',
    description: '',
    steps: ['Be short'],
    draftKey: 'new',
  },
  attachments,
  codec,
});

describe('a turn with shared context, a skill, a document and a picture', () => {
  it('puts the blocks in front of the user text in pipeline order and attaches the picture', async () => {
    const status: string[] = [];
    const result = await applyTurnContext(
      {
        ...input(),
        onStatus: (key) => status.push(key),
        decideVision: () => Promise.resolve('send_with_images'),
      },
      from,
    );
    const last = result.messages[1]!;
    const text = last.content as string;
    const order = [
      '# Attached documents',
      '# Skill: Brief',
      '# Shared context (folder)',
      'How did revenue grow?',
    ].map((marker) => text.indexOf(marker));
    expect(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1]!))).toBe(true);
    expect(text).toContain('The revenue grew by ten percent in March.');
    expect(text).toContain(
      '_Raster image bytes are attached to this user message for the vision model._',
    );
    expect(last.images).toEqual([
      { base64: expect.stringMatching(/^iVBOR/), mediaType: 'image/png' },
    ]);
    expect(result.imageCount).toBe(1);
    expect(status).toEqual(['status.sharedContextUsing', 'status.preparingAttachmentsForSend']);
  });

  it('asked one pack at a time, each call adds only its own blocks', async () => {
    const decideVision = () => Promise.resolve('send_with_images' as const);
    const first = await applyTurnContext(
      { ...input(), packs: 'folderAndSkill', decideVision },
      from,
    );
    const firstText = first.messages[1]!.content as string;
    expect(firstText).toContain('# Skill: Brief');
    expect(firstText).not.toContain('# Attached documents');
    expect(first.messages[1]!.images).toBeUndefined();
    const between = [
      first.messages[0]!,
      { ...first.messages[1]!, content: `LINKS\n\n${firstText}` },
    ];
    const second = await applyTurnContext(
      { ...input(), messages: between, packs: 'attachments', decideVision },
      from,
    );
    const text = second.messages[1]!.content as string;
    const order = ['# Attached documents', 'LINKS', '# Skill: Brief', '# Shared context (folder)'];
    const at = order.map((marker) => text.indexOf(marker));
    expect(at.every((n, i) => n >= 0 && (i === 0 || n > at[i - 1]!))).toBe(true);
    expect(text.split('# Skill: Brief')).toHaveLength(2);
    expect(second.imageCount).toBe(1);
  });

  it('text only keeps the block without pictures; cancel ends the send', async () => {
    const textOnly = await applyTurnContext(
      { ...input(), decideVision: () => Promise.resolve('text_only') },
      from,
    );
    expect(textOnly.messages[1]!.images).toBeUndefined();
    expect(textOnly.messages[1]!.content).not.toContain('Raster image bytes');
    const cancelled = await applyTurnContext(
      { ...input(), decideVision: () => Promise.resolve('cancel') },
      from,
    );
    expect(cancelled.cancelled).toBe(true);
  });

  it('a failing shared context is logged and the send goes on without it', async () => {
    const log = vi.fn();
    const broken: TurnContextSources = {
      ...from,
      sharedContext: {
        buildContextForSend: () => Promise.reject(new Error('disk')),
      } as unknown as SharedContext,
    };
    const result = await applyTurnContext(
      { ...input(), skill: null, attachments: [], log },
      broken,
    );
    expect(log).toHaveBeenCalledWith('shared context for send failed', expect.any(Error));
    expect(result.messages[1]!.content).toBe('How did revenue grow?');
  });

  it('without a vault (hosted web) attachments are not read', async () => {
    const result = await applyTurnContext(
      { ...input(), categoryPath: null, skill: null },
      { ...from, vault: null },
    );
    expect(result.messages[1]!.content).toBe('How did revenue grow?');
  });
});
