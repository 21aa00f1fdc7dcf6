// A turn's web tools and an agent team against the development gateway in its own process:
// the model (scripted here) calls web search and fetch, the reply gets its sources list, and
// the gateway's search log shows that only redacted queries arrived.
import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resetTokenMemoryForTests, setStoredAccessToken } from '@/auth/tokenStorage';
import { run_agent_team } from '@/agents/runAgentTeam';
import type { TeamModelPort } from '@/agents/agentTeamWorkers';
import { translate } from '@/locales/i18n';
import { installFakeShell } from '@/testing/fakeShell';
import { startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { defaultSearchSettings } from './searchSettings';
import {
  createToolExecuteContext,
  make_web_tools,
  run_tool_loop,
  type StreamRound,
} from './toolLoop';
import { append_web_sources, type ToolCall } from './webToolGuidance';

const devserverUrl = pathToFileURL(resolve(process.cwd(), '../tools/devserver/lib/server.js')).href;
let gatewayUrl = '';
let child: ChildProcess | null = null;
let pages: LoopbackServer;
let token = '';

async function startGateway(): Promise<string> {
  const script = `
    import { startDevServer } from ${JSON.stringify(devserverUrl)};
    const s = await startDevServer({ users: [{ username: 'ada', password: 'correct horse battery' }], agentTeamsEnabled: true, fetchAllowPrivate: true });
    console.log(s.url);
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();`;
  child = spawn(process.execPath, ['--input-type=module', '-e', script], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  return new Promise<string>((resolveUrl, reject) => {
    let text = '';
    child!.stdout!.on('data', (d: Buffer) => {
      text += d.toString();
      if (text.includes('\n')) resolveUrl(text.split('\n')[0]!.trim());
    });
    child!.on('exit', (code) => reject(new Error(`development server exited with ${code}`)));
  });
}

/** The host's HTTP commands, carried out with real requests (the host's guard is not modelled). */
function installHostOverRealHttp() {
  installFakeShell({
    auth_get_access_token: () => token,
    auth_set_access_token: () => null,
    kiv_client_http_post: async ({ req }) => {
      const { url, headers, body } = req as {
        url: string;
        headers: Record<string, string>;
        body: string;
      };
      const response = await fetch(url, { method: 'POST', headers, body });
      return {
        status: response.status,
        contentType: response.headers.get('content-type'),
        body: await response.text(),
      };
    },
    kiv_client_http_get: async ({ req }) => {
      const { url } = req as { url: string };
      // Pages are named http://pages.example/… (port 80, as the fetch rule wants) and served on loopback.
      const response = await fetch(url.replace('http://pages.example', pages.url));
      const bytes = Buffer.from(await response.arrayBuffer());
      return {
        status: response.status,
        contentType: response.headers.get('content-type'),
        bodyBase64: bytes.toString('base64'),
      };
    },
  });
}

async function searchLog(): Promise<{ endpoint: string; query: string }[]> {
  return (
    (await (await fetch(`${gatewayUrl}/__devserver/search-log`)).json()) as {
      entries: { endpoint: string; query: string }[];
    }
  ).entries;
}

beforeAll(async () => {
  gatewayUrl = await startGateway();
  pages = await startLoopbackServer({
    'GET /article': (_r, res) =>
      res
        .writeHead(200, { 'Content-Type': 'text/html' })
        .end('<h1>Tides</h1><p>The moon pulls the sea.</p>'),
  });
  const login = await fetch(`${gatewayUrl}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ identifier: 'ada', password: 'correct horse battery' }),
  });
  token = ((await login.json()) as { accessToken: string }).accessToken;
}, 60_000);

afterAll(async () => {
  child?.stdin?.end();
  await pages.close();
});

async function signIn() {
  resetTokenMemoryForTests();
  installHostOverRealHttp();
  window.localStorage.setItem('quorvel.auth.apiBaseUrl', gatewayUrl);
  await setStoredAccessToken(token);
}

const call = (id: string, name: string, args: unknown): ToolCall => ({
  id,
  function: { name, arguments: JSON.stringify(args) },
});

describe('against the development gateway', () => {
  it('a research turn searches and fetches, lists its sources, and only redacted queries reach the gateway', async () => {
    await signIn();
    await fetch(`${gatewayUrl}/__devserver/search-log/clear`, { method: 'POST' });
    const rounds: StreamRound[] = [
      {
        text: '',
        toolCalls: [
          call('a', 'web_search', { query: 'tides for ada@example.com card 4111 1111 1111 1111' }),
        ],
      },
      { text: '', toolCalls: [call('b', 'fetch_url', { url: 'http://pages.example/article' })] },
      { text: 'The moon pulls the sea [2].', finishReason: 'stop' },
    ];
    const seen: string[] = [];
    let round = 0;
    const result = await run_tool_loop({
      messages: [{ role: 'user', content: 'why are there tides? latest research' }],
      tools: make_web_tools({ research: true }),
      streamOnce: async (messages) => {
        seen.push(messages.at(-1)!.content);
        return rounds[round++]!;
      },
      executeCtx: createToolExecuteContext({
        settings: { ...defaultSearchSettings('remote'), mode: 'server' },
        preferClientSearch: false,
        allowPrivateFetch: false,
        research: true,
        userTextForPreview: 'why are there tides? latest research',
      }),
    });
    expect(seen[1]).toContain('### Web search results');
    expect(seen[2]).toContain('# Fetched page');
    expect(seen[2]).toContain('The moon pulls the sea.');
    const reply = append_web_sources(result.text, { hits: result.hits });
    expect(reply).toMatch(/\n### Web sources\n\[2\] Development result 2 for /);
    const log = await searchLog();
    expect(log.map((e) => e.endpoint)).toEqual(['/api/search']);
    expect(log[0]!.query).toBe('tides for [redacted-email] card [redacted-number]');
  });

  it('an agent team run consumes one run and merges renumbered sources from its research worker', async () => {
    await signIn();
    await fetch(`${gatewayUrl}/__devserver/search-log/clear`, { method: 'POST' });
    const plan = {
      workers: [
        { id: 'r', role: 'research', brief: 'Find facts on postgres and mysql', context_refs: [] },
        { id: 'a', role: 'analysis', brief: 'Compare them', context_refs: [] },
        { id: 'c', role: 'critique', brief: 'Risks', context_refs: [] },
      ],
      synthesis_brief: 'merge',
    };
    let synthesis = '';
    let toolRound = 0;
    const port: TeamModelPort = {
      complete: async ({ purpose }) =>
        purpose === 'plan' ? JSON.stringify(plan) : 'A worker view.',
      streamToolRound: async () =>
        toolRound++ === 0
          ? {
              text: '',
              toolCalls: [
                call('s', 'web_search', { query: 'postgres vs mysql, mail me at bob@example.org' }),
              ],
            }
          : { text: 'Postgres has richer types [3].', finishReason: 'stop' },
      streamSynthesis: async ({ messages, onDelta }) => {
        synthesis = messages.at(-1)!.content;
        onDelta('merged');
        return 'merged';
      },
    };
    const result = await run_agent_team({
      sendId: 'send-e2e',
      userText: 'Compare Postgres and MySQL for analytics',
      priorTurns: [],
      systemMessages: [],
      conversationId: 'agent-teams:chat-1',
      port,
      mainModel: 'quorvel-dev-chat@quorvel',
      maxWorkers: 3,
      translate: (key, params) => translate('en', key, params),
      researchTools: {
        userText: 'Compare Postgres and MySQL for analytics',
        searchExperience: 'expert',
        settings: { ...defaultSearchSettings('remote'), mode: 'server' },
      },
    });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.searchHits?.map((h) => h.refIndex)).toEqual([1, 2, 3]);
    expect(synthesis).toContain('## Allowed citation numbers (Quorvel source catalog)');
    expect(synthesis).toContain('Postgres has richer types [3].');
    expect(result.quota?.dailyUsed).toBe(1);
    const log = await searchLog();
    expect(log.map((e) => e.query)).toEqual(['postgres vs mysql, mail me at [redacted-email]']);
  });
});
