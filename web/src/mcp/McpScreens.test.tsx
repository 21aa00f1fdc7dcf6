import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, rejectWith } from '@/testing/fakeShell';
import { renderWithProviders } from '@/testing/renderWithProviders';
import { mcpConfirmations } from './mcpConfirmation';
import { createMcpRuntime, setMcpRuntimeFactory } from './mcpHub';
import { McpSettingsSection } from './McpSettingsSection';
import { MCP_SERVERS_KEY } from './mcpServerConfig';
import { McpToolConfirmDialog } from './McpToolConfirmDialog';

describe('McpToolConfirmDialog', () => {
  it('shows the queued request and answers with the pressed button', async () => {
    renderWithProviders(<McpToolConfirmDialog />);
    expect(screen.queryByTestId('mcp-confirm-dialog')).toBeNull();
    let answer!: Promise<boolean>;
    act(() => {
      answer = mcpConfirmations.request({
        serverName: 'Files',
        toolName: 'write_file',
        args: { path: '/a' },
      });
    });
    expect(
      await screen.findByText('Files wants to run write_file on this device.'),
    ).toBeInTheDocument();
    expect(screen.getByTestId('mcp-confirm-args')).toHaveTextContent('{"path":"/a"}');
    fireEvent.click(screen.getByTestId('mcp-confirm-allow'));
    expect(await answer).toBe(true);
    await waitFor(() => expect(screen.queryByTestId('mcp-confirm-dialog')).toBeNull());
  });
});

/** Host handlers of a local server that starts and lists two tools. */
function connectedHandlers() {
  return {
    mcp_oauth_get: () => null,
    mcp_oauth_set: () => null,
    mcp_oauth_delete: () => null,
    mcp_stdio_start: () => null,
    mcp_stdio_stop: () => null,
    mcp_stdio_rpc: ({ message }: Record<string, unknown>) => {
      const m = message as { id?: number; method: string };
      if (m.id === undefined) return null;
      if (m.method === 'tools/list') {
        return { jsonrpc: '2.0', id: m.id, result: { tools: [{ name: 'echo' }, { name: 'add' }] } };
      }
      return { jsonrpc: '2.0', id: m.id, result: {} };
    },
  };
}

async function addLocalServer(name: string) {
  fireEvent.change(screen.getByTestId('mcp-add-service'), { target: { value: 'custom' } });
  fireEvent.change(screen.getByTestId('mcp-add-name'), { target: { value: name } });
  fireEvent.change(screen.getByTestId('mcp-add-transport'), { target: { value: 'stdio' } });
  fireEvent.change(screen.getByTestId('mcp-add-command'), { target: { value: 'npx' } });
  fireEvent.change(screen.getByTestId('mcp-add-args'), { target: { value: '-y some-server' } });
  fireEvent.click(screen.getByTestId('mcp-add'));
}

describe('McpSettingsSection on the desktop', () => {
  let records: Map<string, string>;
  beforeEach(() => {
    records = new Map();
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new TypeError('fetch failed'))),
    );
    installFakeShell({
      mcp_oauth_get: ({ key }) => records.get(key as string) ?? null,
      mcp_oauth_set: ({ key, value }) => void records.set(key as string, value as string),
      mcp_oauth_delete: ({ key }) => void records.delete(key as string),
      mcp_stdio_start: () => null,
      mcp_stdio_stop: () => null,
      mcp_stdio_rpc: ({ message }) => {
        const m = message as { id?: number; method: string };
        if (m.id === undefined) return null;
        if (m.method === 'tools/list') {
          return {
            jsonrpc: '2.0',
            id: m.id,
            result: { tools: [{ name: 'echo' }, { name: 'add' }] },
          };
        }
        return { jsonrpc: '2.0', id: m.id, result: {} };
      },
    });
    setMcpRuntimeFactory(createMcpRuntime);
  });
  afterEach(() => setMcpRuntimeFactory(createMcpRuntime));

  it('adds a local server, connects it, and deletes it', async () => {
    renderWithProviders(<McpSettingsSection />);
    fireEvent.change(screen.getByTestId('mcp-add-service'), { target: { value: 'custom' } });
    fireEvent.change(screen.getByTestId('mcp-add-name'), { target: { value: 'Everything' } });
    fireEvent.change(screen.getByTestId('mcp-add-transport'), { target: { value: 'stdio' } });
    fireEvent.change(screen.getByTestId('mcp-add-command'), { target: { value: 'node' } });
    fireEvent.change(screen.getByTestId('mcp-add-args'), {
      target: { value: '  server.js   stdio ' },
    });
    fireEvent.click(screen.getByTestId('mcp-add'));
    const card = await screen.findByTestId('mcp-server-card');
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'connected'));
    expect(screen.getByTestId('mcp-server-tools')).toHaveTextContent('2 tools');
    expect(JSON.parse(localStorage.getItem(MCP_SERVERS_KEY)!)[0]).toMatchObject({
      command: 'node',
      args: ['server.js', 'stdio'],
    });
    fireEvent.click(screen.getByTestId('mcp-server-delete'));
    await waitFor(() => expect(screen.queryByTestId('mcp-server-card')).toBeNull());
  });

  it('keeps a bearer token in the host records, not in the list, and shows the failure code', async () => {
    renderWithProviders(<McpSettingsSection />);
    fireEvent.change(screen.getByTestId('mcp-add-service'), { target: { value: 'custom' } });
    fireEvent.change(screen.getByTestId('mcp-add-name'), { target: { value: 'Remote' } });
    fireEvent.change(screen.getByTestId('mcp-add-url'), {
      target: { value: 'https://mcp.example.com/mcp' },
    });
    fireEvent.change(screen.getByTestId('mcp-add-bearer'), { target: { value: 'sekret-token' } });
    fireEvent.click(screen.getByTestId('mcp-add'));
    const card = await screen.findByTestId('mcp-server-card');
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'error'));
    expect(screen.getByTestId('mcp-server-error')).toHaveTextContent('fetch failed');
    expect(localStorage.getItem(MCP_SERVERS_KEY)).not.toContain('sekret-token');
    expect([...records.values()].join()).toContain('sekret-token');
  });

  it('a catalog service is added with its region and the form shows save failures', async () => {
    renderWithProviders(<McpSettingsSection />);
    fireEvent.change(screen.getByTestId('mcp-add-region'), { target: { value: 'eu' } });
    fireEvent.click(screen.getByTestId('mcp-add'));
    await screen.findByTestId('mcp-server-card');
    expect(JSON.parse(localStorage.getItem(MCP_SERVERS_KEY)!)[0].url).toContain('eu.');
    fireEvent.change(screen.getByTestId('mcp-add-service'), { target: { value: 'custom' } });
    fireEvent.change(screen.getByTestId('mcp-add-url'), {
      target: { value: 'http://mcp.example.com/' },
    });
    fireEvent.change(screen.getByTestId('mcp-add-name'), { target: { value: 'Plain' } });
    fireEvent.click(screen.getByTestId('mcp-add'));
    expect(await screen.findByTestId('mcp-add-error')).toHaveTextContent(
      'Use an https:// address. Plain http:// works only for servers on this computer.',
    );
  });

  it('a local server that fails to start says why in words, with what it wrote to stderr', async () => {
    const shell = installFakeShell({
      mcp_oauth_get: () => null,
      mcp_oauth_set: () => null,
      mcp_oauth_delete: () => null,
      mcp_stdio_start: () => null,
      mcp_stdio_rpc: rejectWith('mcp_stdio_closed'),
      mcp_stdio_stderr: () => 'Error: GITHUB_TOKEN is not set\n',
      'plugin:event|listen': () => 1,
    });
    setMcpRuntimeFactory(createMcpRuntime);
    renderWithProviders(<McpSettingsSection />);
    await addLocalServer('GitHub');
    const card = await screen.findByTestId('mcp-server-card');
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'error'));
    expect(screen.getByTestId('mcp-server-error')).toHaveTextContent(
      'The server stopped before it answered.',
    );
    expect(screen.getByTestId('mcp-server-stderr')).toHaveTextContent(
      'Error: GITHUB_TOKEN is not set',
    );
    expect(shell.calls.some((c) => c.cmd === 'mcp_stdio_stderr')).toBe(true);

    // The host's report of the exit comes after the failed connect: the reason stays, with the
    // whole of what the server wrote before it ended.
    const listen = shell.calls.find((c) => c.cmd === 'plugin:event|listen')!;
    act(() => {
      shell.channels.get(listen.args.handler as number)!({
        payload: {
          sessionId: card.getAttribute('data-server-id'),
          stderr: 'Error: GITHUB_TOKEN is not set\n    at main (index.js:3)\n',
        },
      });
    });
    await waitFor(() =>
      expect(screen.getByTestId('mcp-server-stderr')).toHaveTextContent('at main (index.js:3)'),
    );
    expect(card).toHaveAttribute('data-status', 'error');
    expect(screen.getByTestId('mcp-server-error')).toHaveAttribute('data-code', 'mcp_stdio_closed');
  });

  it('a connected local server that exits shows as stopped until it is connected again', async () => {
    const shell = installFakeShell({
      ...connectedHandlers(),
      'plugin:event|listen': () => 1,
    });
    setMcpRuntimeFactory(createMcpRuntime);
    renderWithProviders(<McpSettingsSection />);
    await addLocalServer('Everything');
    const card = await screen.findByTestId('mcp-server-card');
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'connected'));
    const listen = shell.calls.find((c) => c.cmd === 'plugin:event|listen')!;
    expect(listen.args.event).toBe('mcp-stdio-ended');
    const id = card.getAttribute('data-server-id');
    act(() => {
      shell.channels.get(listen.args.handler as number)!({
        payload: { sessionId: id, stderr: 'Segmentation fault\n' },
      });
    });
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'stopped'));
    expect(screen.getByTestId('mcp-server-status')).toHaveTextContent('Stopped');
    expect(screen.getByTestId('mcp-server-tools')).toHaveTextContent('0 tools');
    expect(screen.getByTestId('mcp-server-stderr')).toHaveTextContent('Segmentation fault');
    fireEvent.click(screen.getByTestId('mcp-server-connect'));
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'connected'));
  });

  it('the form shows progress while a new server starts, and a missing name in words', async () => {
    let finish!: () => void;
    const started = new Promise<void>((resolve) => (finish = resolve));
    installFakeShell({
      ...connectedHandlers(),
      mcp_stdio_start: () => started.then(() => null),
    });
    setMcpRuntimeFactory(createMcpRuntime);
    renderWithProviders(<McpSettingsSection />);
    fireEvent.change(screen.getByTestId('mcp-add-service'), { target: { value: 'custom' } });
    fireEvent.click(screen.getByTestId('mcp-add'));
    expect(await screen.findByTestId('mcp-add-error')).toHaveTextContent('Give the server a name.');
    await addLocalServer('Slow starter');
    const card = await screen.findByTestId('mcp-server-card');
    expect(card).toHaveAttribute('data-status', 'connecting');
    expect(screen.getByTestId('mcp-add-progress')).toBeInTheDocument();
    expect(screen.getByTestId('mcp-add')).toBeDisabled();
    finish();
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'connected'));
    expect(screen.queryByTestId('mcp-add-progress')).toBeNull();
  });

  it('a sign-in refused for an unsafe address says so on the card', async () => {
    const server = 'https://mcp.example.com';
    const answers: Record<string, () => Response> = {
      [`POST ${server}/mcp`]: () =>
        new Response('', {
          status: 401,
          headers: {
            'WWW-Authenticate': `Bearer resource_metadata="${server}/.well-known/oauth-protected-resource"`,
          },
        }),
      [`GET ${server}/.well-known/oauth-protected-resource`]: () =>
        Response.json({
          resource: `${server}/mcp`,
          authorization_servers: ['https://auth.example.com'],
        }),
      'GET https://auth.example.com/.well-known/oauth-authorization-server': () =>
        Response.json({
          issuer: 'https://auth.example.com',
          authorization_endpoint: 'javascript:alert(1)',
          token_endpoint: 'https://auth.example.com/token',
        }),
    };
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
        const url =
          typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
        const answer = answers[`${init?.method ?? 'GET'} ${url}`];
        return answer ? answer() : new Response('', { status: 404 });
      }),
    );
    renderWithProviders(<McpSettingsSection />);
    fireEvent.change(screen.getByTestId('mcp-add-service'), { target: { value: 'custom' } });
    fireEvent.change(screen.getByTestId('mcp-add-name'), { target: { value: 'Remote' } });
    fireEvent.change(screen.getByTestId('mcp-add-url'), { target: { value: `${server}/mcp` } });
    fireEvent.click(screen.getByTestId('mcp-add'));
    const card = await screen.findByTestId('mcp-server-card');
    await waitFor(() => expect(card).toHaveAttribute('data-status', 'needs_login'));
    expect(screen.queryByTestId('mcp-server-error')).toBeNull();
    fireEvent.click(screen.getByTestId('mcp-server-login'));
    expect(await screen.findByTestId('mcp-server-error')).toHaveTextContent(
      'Sign-in refused: this server named a sign-in address that is not a secure https address, so it was not opened.',
    );
    expect(card).toHaveAttribute('data-status', 'needs_login');
  });

  it('the call limit is clamped when the field is left', () => {
    renderWithProviders(<McpSettingsSection />);
    const field = screen.getByTestId('mcp-call-limit');
    fireEvent.change(field, { target: { value: '900' } });
    fireEvent.blur(field);
    expect(field).toHaveValue(500);
  });
});
