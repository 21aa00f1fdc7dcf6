import { describe, expect, it } from 'vitest';
import { picksFromClipboard } from './ComposerFileDrop';

// jsdom's File cannot give its bytes; the browser's can.
const file = (name: string, type: string, body = 'x') =>
  Object.assign(new File([body], name, { type, lastModified: 1 }), {
    arrayBuffer: () => Promise.resolve(new TextEncoder().encode(body).buffer),
  });

describe('pasted pictures', () => {
  it('keeps pictures only, each once, and names the unnamed ones', async () => {
    const shot = file('image.png', 'image/png');
    const picks = await picksFromClipboard(
      [
        shot,
        shot,
        file('blob', 'image/jpeg', 'yy'),
        file('notes.txt', 'text/plain'),
        file('cat.webp', 'image/webp'),
      ],
      new Date('2026-12-17T10:11:12.345Z'),
    );
    expect(picks.map((p) => [p.fileName, p.declaredMime])).toEqual([
      ['Screenshot 2026-12-17T10-11-12.png', 'image/png'],
      ['Screenshot 2026-12-17T10-11-12-2.jpg', 'image/jpeg'],
      ['cat.webp', 'image/webp'],
    ]);
    expect(new TextDecoder().decode(picks[1]!.bytes)).toBe('yy');
  });
});
