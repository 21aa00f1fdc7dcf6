import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LOCAL_INFERENCE_REFRESH_MS, useLocalInferencePolling } from './useLocalInferencePolling';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('local model server polling', () => {
  it('probes at mount and every 45 s, and stops when the view goes', () => {
    const refresh = vi.fn(() => Promise.resolve());
    const { unmount } = renderHook(() => useLocalInferencePolling(refresh, true));
    expect(refresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(LOCAL_INFERENCE_REFRESH_MS - 1);
    expect(refresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(refresh).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(2 * LOCAL_INFERENCE_REFRESH_MS);
    expect(refresh).toHaveBeenCalledTimes(4);
    unmount();
    vi.advanceTimersByTime(10 * LOCAL_INFERENCE_REFRESH_MS);
    expect(refresh).toHaveBeenCalledTimes(4);
  });

  it('keeps probing after a failed probe, and never probes where switched off', async () => {
    const failing = vi.fn(() => Promise.reject(new Error('connection refused')));
    renderHook(() => useLocalInferencePolling(failing, true));
    await vi.advanceTimersByTimeAsync(LOCAL_INFERENCE_REFRESH_MS);
    expect(failing).toHaveBeenCalledTimes(2);

    const off = vi.fn(() => Promise.resolve());
    renderHook(() => useLocalInferencePolling(off, false));
    vi.advanceTimersByTime(5 * LOCAL_INFERENCE_REFRESH_MS);
    expect(off).not.toHaveBeenCalled();
  });
});
