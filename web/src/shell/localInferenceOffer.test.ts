import { describe, expect, it, vi } from 'vitest';
import {
  LOCAL_INFERENCE_SEEN_KEY,
  localEndpointLabel,
  markLocalInferencePromptSeen,
  shouldOfferLocalInference,
} from './localInferenceOffer';
import { isUserIntroDue } from './userIntroState';

describe('the local-inference offer', () => {
  it.each([
    { previous: false, now: true, seen: false, offer: true },
    { previous: false, now: true, seen: true, offer: false },
    { previous: true, now: true, seen: false, offer: false },
    { previous: false, now: false, seen: false, offer: false },
    { previous: true, now: false, seen: false, offer: false },
  ])('$previous → $now, seen $seen: offer $offer', ({ previous, now, seen, offer }) => {
    if (seen) markLocalInferencePromptSeen();
    expect(shouldOfferLocalInference(previous, now)).toBe(offer);
  });

  it('counts a storage read failure as seen', () => {
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(shouldOfferLocalInference(false, true)).toBe(false);
    spy.mockRestore();
    expect(window.localStorage.getItem(LOCAL_INFERENCE_SEEN_KEY)).toBeNull();
  });

  it.each([
    [null, 'Local'],
    ['', 'Local'],
    ['http://127.0.0.1:11434', 'Ollama'],
    ['http://127.0.0.1:1234', 'LM Studio'],
    ['http://192.168.1.20:8000', '192.168.1.20:8000'],
    ['not an address', 'Local'],
  ])('labels %j as %s', (baseUrl, label) => {
    expect(localEndpointLabel({ baseUrl })).toBe(label);
  });
});

describe('when the introduction is due', () => {
  it.each([
    { guestBrowsing: false, completed: false, sessionLoading: false, due: true },
    { guestBrowsing: true, completed: false, sessionLoading: false, due: false },
    { guestBrowsing: false, completed: true, sessionLoading: false, due: false },
    { guestBrowsing: false, completed: false, sessionLoading: true, due: false },
  ])('$guestBrowsing/$completed/$sessionLoading → $due', ({ due, ...state }) => {
    expect(isUserIntroDue(state)).toBe(due);
  });
});
