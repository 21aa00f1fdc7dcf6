import { describe, expect, it } from 'vitest';
import type { ModelMessage } from '@/channel/kivChatRequest';
import { DESKTOP_SIGN_IN_SENTENCE, requestErrorText } from './requestFailure';
import type { Turn } from './turn';

const picture = { base64: 'iVBORw0KGgo=', mediaType: 'image/png' };

describe('the request error text', () => {
  it.each([
    {
      name: 'a plain confidential request',
      confidential: true,
      token: true,
      messages: [{ role: 'user', content: 'hi' }],
      tail: 'gateway=gw.example confidential=yes bearerToken=yes',
    },
    {
      name: 'pictures sent',
      confidential: false,
      token: true,
      messages: [{ role: 'user', content: 'look', images: [picture, picture] }],
      tail: 'gateway=gw.example confidential=no bearerToken=yes visionImages=2',
    },
    {
      name: 'a confidential send without a token asks for sign-in here',
      confidential: true,
      token: false,
      messages: [{ role: 'user', content: 'hi' }],
      tail: `gateway=gw.example confidential=yes bearerToken=no ${DESKTOP_SIGN_IN_SENTENCE}`,
    },
  ])('$name', ({ confidential, token, messages, tail }) => {
    const turn = {
      confidential,
      messages: messages as ModelMessage[],
      env: { gatewayHost: () => 'gw.example', hasAccessToken: () => token },
    } as unknown as Turn;
    expect(requestErrorText(turn, new Error('HTTP 502'))).toBe(
      `Chat request failed: HTTP 502 ${tail}`,
    );
  });
});
