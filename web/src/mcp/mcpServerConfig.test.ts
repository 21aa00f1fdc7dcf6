import { beforeEach, describe, expect, it } from 'vitest';
import {
  MCP_SERVERS_KEY,
  MCP_SERVERS_UNREADABLE_KEY,
  McpServerConfigStore,
  normalizeMcpServerUrl,
  validateMcpServerConfig,
  type McpServerDraft,
} from './mcpServerConfig';

describe('normalizeMcpServerUrl', () => {
  it.each([
    ['https://User:pw@MCP.Example.COM/api/mcp/#frag', 'https://mcp.example.com/api/mcp'],
    ['  https://mcp.example.com/  ', 'https://mcp.example.com/'],
    ['https://mcp.example.com', 'https://mcp.example.com/'],
    ['https://mcp.example.com/a//?x=1', 'https://mcp.example.com/a?x=1'],
    ['http://localhost:3001/mcp', 'http://localhost:3001/mcp'],
    ['http://127.0.0.1:9/mcp/', 'http://127.0.0.1:9/mcp'],
    ['http://[::1]:9/mcp', 'http://[::1]:9/mcp'],
  ])('%s -> %s', (input, expected) => {
    expect(normalizeMcpServerUrl(input)).toBe(expected);
  });

  it.each([
    ['not a url', 'mcp_url_invalid'],
    ['', 'mcp_url_invalid'],
    ['ftp://mcp.example.com/', 'mcp_url_scheme'],
    ['http://mcp.example.com/mcp', 'mcp_url_https_required'],
    ['http://127.0.0.2/mcp', 'mcp_url_https_required'],
  ])('%s is refused with %s', (input, code) => {
    expect(() => normalizeMcpServerUrl(input)).toThrow(code);
  });
});

describe('validateMcpServerConfig', () => {
  const stdio = (over: Partial<McpServerDraft>): McpServerDraft => ({
    name: 'Local',
    transport: 'stdio',
    command: 'node',
    ...over,
  });

  it.each<[string, McpServerDraft, 'desktop' | 'web', string]>([
    ['blank name', stdio({ name: '   ' }), 'desktop', 'mcp_name_required'],
    ['stdio on the web', stdio({}), 'web', 'mcp_transport_unavailable'],
    ['empty command', stdio({ command: ' ' }), 'desktop', 'mcp_stdio_command_rejected'],
    [
      'command with a space',
      stdio({ command: 'my server' }),
      'desktop',
      'mcp_stdio_command_rejected',
    ],
    ['no-break space', stdio({ command: 'a\u00a0b' }), 'desktop', 'mcp_stdio_command_rejected'],
    ['ideographic space', stdio({ command: 'a\u3000b' }), 'desktop', 'mcp_stdio_command_rejected'],
    ['pipe', stdio({ command: 'a|b' }), 'desktop', 'mcp_stdio_command_rejected'],
    ['dollar', stdio({ command: '$HOME/x' }), 'desktop', 'mcp_stdio_command_rejected'],
    ['a shell', stdio({ command: '/bin/bash' }), 'desktop', 'mcp_stdio_shell_rejected'],
    [
      'a shell, Windows path',
      stdio({ command: 'C:\\Windows\\CMD.EXE' }),
      'desktop',
      'mcp_stdio_shell_rejected',
    ],
    [
      '33 arguments',
      stdio({ args: Array.from({ length: 33 }, (_, i) => `a${i}`) }),
      'desktop',
      'mcp_stdio_too_many_args',
    ],
    [
      '33 environment keys',
      stdio({ env: Object.fromEntries(Array.from({ length: 33 }, (_, i) => [`K${i}`, 'v'])) }),
      'desktop',
      'mcp_stdio_too_many_env',
    ],
    ['bad environment key', stdio({ env: { '1X': 'v' } }), 'desktop', 'mcp_stdio_env_key_rejected'],
    [
      'http to a remote host',
      { name: 'R', transport: 'http', url: 'http://a.example/mcp' },
      'web',
      'mcp_url_https_required',
    ],
    ['http without url', { name: 'R', transport: 'sse' }, 'web', 'mcp_url_invalid'],
  ])('%s', (_name, draft, platform, code) => {
    expect(() => validateMcpServerConfig(draft, platform)).toThrow(code);
  });

  it('keeps only the members of its transport, trimmed, and makes an id', () => {
    const saved = validateMcpServerConfig(
      {
        name: '  Files  ',
        transport: 'stdio',
        command: ' npx ',
        args: ['  ', ' -y ', '', 'server'],
        env: { TOKEN: null as unknown as string },
        url: 'https://ignored.example/',
      },
      'desktop',
    );
    expect(saved).toEqual({
      id: expect.stringMatching(/^s[0-9a-f]{8}$/),
      name: 'Files',
      enabled: true,
      transport: 'stdio',
      command: 'npx',
      args: ['-y', 'server'],
      env: { TOKEN: '' },
    });
    const remote = validateMcpServerConfig(
      {
        id: 'abc',
        name: 'R',
        transport: 'http',
        url: 'https://A.example/x/',
        staticBearer: ' ',
        oauthClientId: ' cid ',
      },
      'web',
    );
    expect(remote).toEqual({
      id: 'abc',
      name: 'R',
      enabled: true,
      transport: 'http',
      url: 'https://a.example/x',
      oauthClientId: 'cid',
    });
  });
});

describe('McpServerConfigStore', () => {
  beforeEach(() => localStorage.clear());
  const store = () => new McpServerConfigStore(() => localStorage);

  it('re-saving a server keeps its id and moves it to the end', () => {
    const s = store();
    const a = s.upsert({ name: 'A', transport: 'http', url: 'https://a.example/mcp' }, 'web');
    s.upsert({ name: 'B', transport: 'http', url: 'https://b.example/mcp' }, 'web');
    s.upsert({ ...a, name: 'A2' }, 'web');
    expect(s.list().map((c) => [c.id, c.name])).toEqual([
      [expect.any(String), 'B'],
      [a.id, 'A2'],
    ]);
  });

  it('drops stored elements with an invalid id or transport, and keeps the readable members', () => {
    localStorage.setItem(
      MCP_SERVERS_KEY,
      JSON.stringify([
        { id: 'Upper', name: 'x', transport: 'http' },
        { id: 'ok1', name: 'x', transport: 'ws' },
        {
          id: 'ok2',
          name: ' kept ',
          transport: 'stdio',
          command: 'node',
          args: ['a', 3],
          env: { A: 1 },
        },
      ]),
    );
    expect(store().list()).toEqual([
      { id: 'ok2', name: 'kept', enabled: true, transport: 'stdio', command: 'node', args: ['a'] },
    ]);
  });

  it('a stored list that is not JSON reads as empty, is reported, and its text is kept aside', () => {
    localStorage.setItem(MCP_SERVERS_KEY, '[{"id": "s1", broken');
    const s = store();
    expect(s.list()).toEqual([]);
    expect(s.storeProblem()).toEqual({
      code: 'mcp_config_unreadable',
      keptUnder: MCP_SERVERS_UNREADABLE_KEY,
    });
    expect(localStorage.getItem(MCP_SERVERS_UNREADABLE_KEY)).toBe('[{"id": "s1", broken');
    s.upsert({ name: 'New', transport: 'http', url: 'https://n.example/mcp' }, 'web');
    expect(s.list().map((c) => c.name)).toEqual(['New']);
    expect(localStorage.getItem(MCP_SERVERS_UNREADABLE_KEY)).toBe('[{"id": "s1", broken');
  });

  it('refuses to save a list that would hold OAuth tokens', () => {
    expect(() =>
      store().upsert(
        { name: 'T', transport: 'stdio', command: 'node', env: { refresh_token: 'x' } },
        'desktop',
      ),
    ).toThrow('mcp_config_must_not_store_oauth_tokens');
  });
});
