import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '@/testing/fakeShell';
import { DOWNLOAD_OUTCOME_EVENT, saveFile } from './fileSaving';

let clicked: { href: string; download: string }[];
let revoked: string[];
let nextUrl: number;
let afterClick: ((url: string) => void) | undefined;

beforeEach(() => {
  clicked = [];
  revoked = [];
  nextUrl = 1;
  afterClick = undefined;
  // jsdom has no object addresses.
  URL.createObjectURL = () => `blob:quorvel://localhost/${nextUrl++}`;
  URL.revokeObjectURL = (url) => {
    revoked.push(url);
  };
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    clicked.push({ href: this.href, download: this.download });
    const url = this.href;
    queueMicrotask(() => afterClick?.(url));
  });
});

afterEach(() => {
  vi.restoreAllMocks();
});

// A shell whose downloads end with `outcome` (given the address the page offered).
function shellAnswering(outcome: (url: string) => Record<string, unknown>): FakeShell {
  const shell = installFakeShell({
    'plugin:event|listen': (args) => {
      expect(args.event).toBe(DOWNLOAD_OUTCOME_EVENT);
      const deliver = shell.channels.get(args.handler as number)!;
      // The shell answers once the link was followed; an unrelated download ends first.
      afterClick = (url) => {
        deliver({
          event: DOWNLOAD_OUTCOME_EVENT,
          payload: { url: 'blob:other', outcome: 'failed' },
        });
        deliver({ event: DOWNLOAD_OUTCOME_EVENT, payload: { url, ...outcome(url) } });
      };
      return 9;
    },
    'plugin:event|unlisten': () => null,
  });
  return shell;
}

describe('saveFile on the desktop', () => {
  it.each([
    {
      name: 'saved',
      host: { outcome: 'saved', path: '/home/u/x.log' },
      expected: { outcome: 'saved', path: '/home/u/x.log' },
    },
    { name: 'cancelled', host: { outcome: 'cancelled' }, expected: { outcome: 'cancelled' } },
    {
      name: 'failed',
      host: { outcome: 'failed', error: '/ro/x.log: Read-only file system' },
      expected: { outcome: 'failed', error: '/ro/x.log: Read-only file system' },
    },
  ])('hands back the shell’s outcome: $name', async ({ host, expected }) => {
    const shell = shellAnswering(() => host);
    await expect(saveFile('a\n', 'x.log', 'text/plain')).resolves.toEqual(expected);
    expect(clicked).toEqual([{ href: 'blob:quorvel://localhost/1', download: 'x.log' }]);
    expect(revoked).toEqual(['blob:quorvel://localhost/1']);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
    expect(shell.calls[1]?.args).toEqual({ event: DOWNLOAD_OUTCOME_EVENT, eventId: 9 });
    expect(shell.channels.size).toBe(0);
  });

  it('keeps the address alive until the shell has the file', async () => {
    let revokedBeforeOutcome: string[] = [];
    shellAnswering(() => {
      revokedBeforeOutcome = [...revoked];
      return { outcome: 'saved', path: '/tmp/x' };
    });
    await saveFile('a', 'x.log', 'text/plain');
    expect(revokedBeforeOutcome).toEqual([]);
  });

  it('fails without following the link when the shell refuses the subscription', async () => {
    installFakeShell({});
    const outcome = await saveFile('a', 'x.log', 'text/plain');
    expect(outcome.outcome).toBe('failed');
    expect(clicked).toEqual([]);
    expect(revoked).toEqual(['blob:quorvel://localhost/1']);
  });
});

describe('saveFile in a browser', () => {
  it('follows the download link and releases the address right away', async () => {
    await expect(saveFile('a', 'quorvel-account-export.json', 'application/json')).resolves.toEqual(
      {
        outcome: 'started',
      },
    );
    expect(clicked).toEqual([
      { href: 'blob:quorvel://localhost/1', download: 'quorvel-account-export.json' },
    ]);
    expect(revoked).toEqual(['blob:quorvel://localhost/1']);
  });
});
