import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTokenMemoryForTests, setStoredAccessToken } from '@/auth/tokenStorage';
import { installFakeGateway, json } from '@/testing/fakeGateway';
import { installFakeShell } from '@/testing/fakeShell';
import {
  ArbelloApiError,
  createSkill,
  deleteSkill,
  getSkill,
  listSkills,
  skillErrorMessage,
} from './skillCatalogue';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QUORVEL_SHELL__;
  delete window.__QUORVEL_DESKTOP__;
  resetTokenMemoryForTests();
});

const quotaHeaders = {
  'X-Skill-Detail-Quota-Limit': '50',
  'X-Skill-Detail-Quota-Used': '3',
  'X-Skill-Detail-Quota-Remaining': '47',
};

describe('skill catalogue client', () => {
  it('lists with offset, limit and a trimmed query, in that order', async () => {
    const urls: string[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string) => {
        urls.push(url);
        return Promise.resolve(json({ skills: [], total: 0 }));
      }),
    );
    await listSkills({ offset: 20, limit: 20, q: '  pdf tools ' });
    await listSkills({ offset: 0, limit: 20, q: '  ' });
    expect(urls.map((u) => u.slice(u.indexOf('/v1/')))).toEqual([
      '/v1/skills?offset=20&limit=20&q=pdf+tools',
      '/v1/skills?offset=0&limit=20',
    ]);
  });

  it('reads the quota only when all three headers are there', async () => {
    const skill = { id: 'a', title: 'A', description: '', steps: [], semver: '1.0.0' };
    const headers = { 'Content-Type': 'application/json', ...quotaHeaders };
    installFakeGateway({
      'GET /v1/skills/a': () => new Response(JSON.stringify({ skill }), { headers }),
      'GET /v1/skills/b': () =>
        new Response(JSON.stringify({ skill }), {
          headers: { 'X-Skill-Detail-Quota-Limit': '50', 'X-Skill-Detail-Quota-Used': '3' },
        }),
    });
    expect((await getSkill('a')).quota).toEqual({ limit: 50, used: 3, remaining: 47 });
    expect((await getSkill('b')).quota).toBeNull();
  });

  it('sends the bearer token and a JSON body, and parses the reply of a delete', async () => {
    installFakeShell();
    await setStoredAccessToken('tok');
    const gateway = installFakeGateway({
      'POST /v1/skills': (r) =>
        json({ skill: { id: 'n', ...(r.body as object), semver: '1.0.0' } }),
      'DELETE /v1/skills/n': () => json({ ok: true }),
    });
    const created = await createSkill({ title: ' T ', description: 'd', stepsText: 'a\n\nb' });
    expect(created).toMatchObject({ id: 'n', title: 'T', steps: ['a', 'b'] });
    await deleteSkill('n');
    expect(gateway.requests[0]!.headers).toMatchObject({
      Accept: 'application/json',
      Authorization: 'Bearer tok',
      'Content-Type': 'application/json',
    });
    expect(gateway.requests[1]!.headers['Content-Type']).toBe('application/json');
  });

  it.each([
    {
      name: 'JSON error with code and detail',
      reply: () => json({ error: 'quota_exhausted', detail: 'Daily limit reached' }, 429),
      code: 'quota_exhausted',
      text: 'Get skill: Daily limit reached',
    },
    {
      name: 'JSON error without detail',
      reply: () =>
        new Response(JSON.stringify({ error: '' }), { status: 404, statusText: 'Not Found' }),
      code: 'request_failed',
      text: 'Get skill: Not Found',
    },
    {
      name: 'plain text body, first 200 characters',
      reply: () => new Response('e'.repeat(300), { status: 502, statusText: 'Bad Gateway' }),
      code: 'request_failed',
      text: `Get skill: ${'e'.repeat(200)}`,
    },
    {
      name: 'empty body',
      reply: () => new Response('', { status: 500, statusText: 'Internal Server Error' }),
      code: 'request_failed',
      text: 'Get skill: Internal Server Error',
    },
  ])('failure: $name', async ({ reply, code, text }) => {
    installFakeGateway({ 'GET /v1/skills/x': reply });
    const error = await getSkill('x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ArbelloApiError);
    expect(error).toMatchObject({ name: 'ArbelloApiError', code, message: text });
    expect(skillErrorMessage(error)).toBe(text);
  });

  it('a request that cannot be sent names its label', async () => {
    installFakeGateway({});
    const error = await listSkills({ offset: 0, limit: 20 }).catch((e: unknown) => e);
    expect(String((error as Error).message)).toMatch(/^List skills couldn't connect/);
  });

  it.each([
    [
      new ArbelloApiError('compliance_restricted', 'Get skill: x', 451),
      'This skill is not available in your region.',
    ],
    [
      new ArbelloApiError('sign_in_required', 'Get skill: x', 401),
      'Sign in to view full skill content or use skills in chat.',
    ],
    [
      new ArbelloApiError('forbidden', 'Update skill: not your skill', 403),
      'Update skill: not your skill',
    ],
    [new Error('disk full'), 'disk full'],
    ['plain text', 'plain text'],
  ])('skillErrorMessage %#', (failure, text) => {
    expect(skillErrorMessage(failure)).toBe(text);
  });
});
