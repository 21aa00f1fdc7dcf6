import { screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { withAssistantMeta } from '@/chat/reply/assistantMeta';
import { MessageList } from '@/chat/messages/MessageList';
import { fakeChat, renderWithChat } from '@/chat/testing/fakeChatContext';
import { setTurnContextSources, type TurnContextSources } from '@/chat/turnContextSources';
import { MemoryMarkdownVolume } from '@/vault/markdownVolume';
import { VaultService } from '@/vault/vaultService';

// The edited picture under the reply that returned it, read from the chat's derived images.
const CHAT = '0f8fad5b-d9cb-469f-a165-70867728950e';
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1]);

describe('the edited picture under a reply', () => {
  let vault: VaultService;
  beforeEach(async () => {
    const volume = new MemoryMarkdownVolume();
    await volume.writeUtf8(`chats/cat--${CHAT}/conversation.md`, `---\nchatId: ${CHAT}\n---\n`);
    vault = new VaultService(volume);
    setTurnContextSources({ vault } as unknown as TurnContextSources);
    // The test environment has no object addresses.
    Object.assign(URL, { createObjectURL: () => 'blob:edited', revokeObjectURL: () => undefined });
  });
  afterEach(() => setTurnContextSources(null));

  function replyFor(derivedFileId: string) {
    return {
      id: 'a1',
      role: 'assistant' as const,
      timestamp: Date.now(),
      content: withAssistantMeta('Turned it grey.', {
        imageEditResult: {
          sourceFileId: 'img-1',
          derivedFileId,
          derivedFileName: 'cat-edited.png',
          recipeVersion: 1,
          stepsCompleted: 1,
          stepsFailed: 0,
        },
      }),
    };
  }

  it('shows the kept picture with its name', async () => {
    const saved = await vault.saveChatDerivedImage(CHAT, {
      bytes: PNG,
      mime: 'image/png',
      derivedFrom: { fileId: 'img-1', fileName: 'cat.png', scope: 'chat' },
    });
    renderWithChat(
      fakeChat({ activeId: CHAT, messages: [replyFor(saved.fileId)] }),
      <MessageList />,
    );
    const image = await screen.findByAltText('Edited image');
    expect(image).toHaveAttribute('src', 'blob:edited');
    expect(screen.getByTestId('edited-image')).toHaveTextContent('Saved cat-edited.png');
  });

  it('says the picture could not be kept when it is not there', async () => {
    renderWithChat(fakeChat({ activeId: CHAT, messages: [replyFor('gone')] }), <MessageList />);
    expect(await screen.findByTestId('edited-image-missing')).toHaveTextContent(
      'The client could not save the edited image.',
    );
  });
});
