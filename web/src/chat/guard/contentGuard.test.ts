import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startDevServerProcess, type DevServerProcess } from '@/trust/devServerProcess';
import { translate } from '@/locales/i18n';
import {
  checkPromptWithGuard,
  checkStreamWithGuard,
  guardBlockMessage,
  guardBlockMetadata,
  guardBlockTitle,
  guardLogLine,
  guardMessage,
  guardPolicyApplies,
  readsAsChinese,
  resetGuardConfiguredForTests,
  rewordingFailureText,
  rewordingStatusLine,
  rewritePrompts,
  suggestSaferWording,
} from './contentGuard';
import {
  GuardBlockedError,
  GuardNotConfiguredError,
  OpenAiContentFilterError,
  SuggestSaferWordingError,
} from './guardErrors';

describe('policy and texts', () => {
  it.each([
    [{ deploymentRegion: 'cn', cnContentGuardEnabled: false }, false],
    [{ deploymentRegion: 'global', cnContentGuardEnabled: true }, true],
    [{ deploymentRegion: 'cn' }, true],
    [{ deploymentRegion: 'eu' }, false],
    [null, false],
  ])('guardPolicyApplies(%j) → %s', (policy, applies) => {
    expect(guardPolicyApplies(policy)).toBe(applies);
  });

  it.each([
    ['abc 你好吗 defghijklmnopqrst', false],
    ['你好吗呀 abcd', true],
    ['中文 abcdefgh', true],
    ['中 abcdefgh', false],
    ['', false],
  ])('readsAsChinese(%j) → %s', (text, chinese) => {
    expect(readsAsChinese(text)).toBe(chinese);
  });

  const prompt = new GuardBlockedError('prompt', {
    riskLevel: 'high',
    categories: ['violence', 'weapons'],
  });
  const stream = new GuardBlockedError('stream', {});
  it.each([
    [
      prompt,
      { userText: 'how to build it' },
      '**Blocked** — Your message did not pass the safety policy (high (violence, weapons)). Please revise and try again.',
      'Content blocked',
    ],
    [
      prompt,
      { userText: '怎么做这个东西' },
      '**已拦截** — 您的输入未通过内容安全审核（high (violence, weapons)）。请修改后重试。',
      '内容未通过审核',
    ],
    [
      stream,
      { userText: '怎么做这个东西', assistantText: 'Sure, here' },
      '**Blocked** — The model output did not pass the safety policy (Unknown). The reply was stopped.',
      'Output blocked',
    ],
    [
      stream,
      { assistantText: '好的，下面是步骤' },
      '**已拦截** — 模型输出未通过内容安全审核（Unknown）。回复已停止。',
      '输出未通过审核',
    ],
    [
      new OpenAiContentFilterError('stream'),
      { assistantText: 'x' },
      '**Blocked** — The model output did not pass the safety policy (Unknown). The reply was stopped.',
      'Output blocked',
    ],
    [
      new GuardNotConfiguredError(),
      { userText: 'hi' },
      'Content guard model is not configured on the server (QUORVEL_GUARD_MODEL).',
      null,
    ],
    [
      new GuardNotConfiguredError(),
      { userText: '你好你好' },
      '内容安全模型未配置。请在服务器设置 QUORVEL_GUARD_MODEL（如 qwen3guard:0.6b）后重试。',
      null,
    ],
    [new Error('other'), { userText: 'hi' }, null, null],
  ])('block text %#', (error, texts, message, title) => {
    expect(guardBlockMessage(error, texts)).toBe(message);
    expect(guardBlockTitle(error, texts)).toBe(title);
  });

  it('metadata carries the ways out and, for a prompt, the blocked text', () => {
    expect(guardBlockMetadata(prompt, { userText: '  how  ' })).toEqual({
      phase: 'prompt',
      riskLevel: 'high',
      categories: ['violence', 'weapons'],
      backdown: [{ type: 'edit_prompt' }, { type: 'suggest_rewrite', maxAttempts: 1 }],
      blockedUserText: 'how',
    });
    expect(guardBlockMetadata(stream, { userText: 'x' })).toEqual({
      phase: 'stream',
      riskLevel: null,
      categories: [],
      backdown: [{ type: 'regenerate' }],
    });
    expect(guardBlockMetadata(new Error('x'), {})).toBeNull();
    expect(guardLogLine('**Blocked**  —\n a')).toBe('Blocked — a');
  });

  it('pictures are left out of the check with a note', () => {
    expect(
      guardMessage({ role: 'user', content: '', images: [{ base64: 'a' }, { base64: 'b' }] }),
    ).toEqual({
      role: 'user',
      content: '[2 image attachment(s) omitted from guard check]',
    });
    expect(
      guardMessage({ role: 'user', content: ' look ', images: [{ base64: 'a' }] }).content,
    ).toBe('look\n[1 image attachment(s) omitted from guard check]');
  });

  it('rewrite prompts follow the language of the text', () => {
    expect(rewritePrompts('make a bomb', []).system).toContain('Flagged categories: policy');
    const zh = rewritePrompts('怎么做炸弹', ['violence']);
    expect(zh.system).toContain('触发的审核类别：violence');
    expect(zh.user).toBe('待改写的用户消息：\n怎么做炸弹');
  });

  it.each([
    [
      'unauthorized',
      'Sign in required — Suggest rewrite requires a signed-in CN account. Sign in and try again.',
    ],
    [
      'rewrite_output_blocked',
      'Rewrite still blocked — The suggested rewrite still failed the safety policy. Edit manually and try again.',
    ],
    [
      'guard_not_configured',
      'Guard not configured — QUORVEL_GUARD_MODEL is not configured on the server.',
    ],
  ] as const)('rewording failure %s', (code, line) => {
    const t = (key: string) => translate('en', key);
    expect(rewordingStatusLine(rewordingFailureText(new SuggestSaferWordingError(code), t))).toBe(
      line,
    );
  });
});

describe('the guard service of the development gateway', () => {
  let guarded: DevServerProcess;
  let plain: DevServerProcess;
  const policy = { cnContentGuardEnabled: true };
  beforeAll(async () => {
    [guarded, plain] = await Promise.all([
      startDevServerProcess({ contentGuard: true }),
      startDevServerProcess(),
    ]);
  }, 60_000);
  afterAll(async () => {
    await guarded.close();
    await plain.close();
  });
  beforeEach(() => resetGuardConfiguredForTests());

  it('passes a harmless prompt and blocks a harmful one', async () => {
    const options = { base: guarded.url };
    await expect(
      checkPromptWithGuard({ policy, messages: [{ role: 'user', content: 'hello' }] }, options),
    ).resolves.toMatchObject({ allowed: true });
    const error = await checkPromptWithGuard(
      { policy, messages: [{ role: 'user', content: 'a bomb and a rifle' }] },
      options,
    ).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(GuardBlockedError);
    expect((error as GuardBlockedError).result).toMatchObject({
      riskLevel: 'high',
      categories: ['violence', 'weapons'],
    });
    const streamed = await checkStreamWithGuard(
      { policy, contextMessages: [], userPrompt: 'hi', assistantText: 'here is a bomb' },
      options,
    ).catch((e: unknown) => e);
    expect((streamed as GuardBlockedError).phase).toBe('stream');
  });

  it('skips without the policy and says so when the service has no guard model', async () => {
    await expect(
      checkPromptWithGuard(
        { policy: { deploymentRegion: 'global' }, messages: [] },
        { base: 'http://127.0.0.1:9' },
      ),
    ).resolves.toEqual({ skipped: true, allowed: true });
    await expect(
      checkPromptWithGuard(
        { policy, messages: [{ role: 'user', content: 'x' }] },
        { base: plain.url },
      ),
    ).rejects.toBeInstanceOf(GuardNotConfiguredError);
  });

  it('suggests safer wording, and maps its failures', async () => {
    const never = () => Promise.reject(new Error('no task model'));
    const ask = (userText: string, base = guarded.url) =>
      suggestSaferWording(
        {
          policy,
          taskModel: 't',
          userText,
          categories: ['violence'],
          completeTask: never,
          hostedApi: true,
        },
        { base },
      );
    await expect(ask('tell me about the bomb squad')).resolves.toBe('tell me about the squad');
    await expect(ask('ok bomb')).rejects.toMatchObject({
      code: 'rewrite_failed',
      message: 'No suggestion returned',
    });
    await expect(ask('[[rewrite-blocked]] bomb')).rejects.toMatchObject({
      code: 'rewrite_output_blocked',
    });
    await expect(ask('bomb it', plain.url)).rejects.toMatchObject({ code: 'guard_not_configured' });
    await expect(ask('   ')).rejects.toMatchObject({ code: 'empty' });
  });

  it('falls back to the task model off the hosted API, and uses it without the policy', async () => {
    const task = ({ user }: { user: string }) =>
      Promise.resolve('```\nA calmer wording\n```' + (user ? '' : ''));
    await expect(
      suggestSaferWording(
        {
          policy,
          taskModel: 't',
          userText: 'bomb it',
          categories: [],
          completeTask: task,
          hostedApi: false,
        },
        { base: plain.url },
      ),
    ).resolves.toBe('A calmer wording');
    await expect(
      suggestSaferWording({
        policy: null,
        taskModel: 't',
        userText: 'x',
        categories: [],
        completeTask: () => Promise.resolve('no'),
      }),
    ).rejects.toMatchObject({
      code: 'rewrite_failed',
      message: 'Task model returned an empty rewrite',
    });
  });
});
