import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { mcpConfirmations } from '@/mcp/mcpConfirmation';
import { searchPrompts } from '@/search/searchPrompts';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { McpToolConfirmHost, SearchPromptHost } from './queuedPromptHosts';

describe('the queued question hosts', () => {
  it.each([
    {
      name: 'an MCP tool confirmation',
      Host: McpToolConfirmHost,
      dialog: 'mcp-confirm-dialog',
      ask: () => mcpConfirmations.request({ serverName: 'Files', toolName: 'read', args: {} }),
      press: 'mcp-confirm-deny',
      answer: false,
    },
    {
      name: 'a search consent',
      Host: SearchPromptHost,
      dialog: 'search-consent-dialog',
      ask: () =>
        searchPrompts.askConsent({
          endpointKey: 'server::default-orchestrator::gateway',
          endpointLabel: 'Quorvel search server',
          preview: 'tides',
          reason: 'legacy_prep_disabled',
          timeoutMs: 30000,
        }),
      press: 'search-prompt-deny',
      answer: 'deny',
    },
  ])('show $name once it is queued, and again after an answer', async (row) => {
    renderWithProviders(<row.Host />);
    expect(screen.queryByTestId(row.dialog)).toBeNull();
    for (let round = 0; round < 2; round += 1) {
      let answer!: Promise<unknown>;
      act(() => {
        answer = row.ask();
      });
      fireEvent.click(await screen.findByTestId(row.press));
      expect(await answer).toBe(row.answer);
      await waitFor(() => expect(screen.queryByTestId(row.dialog)).toBeNull());
    }
  });
});
