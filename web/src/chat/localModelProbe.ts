// Whether a model server answers at an address: "/api/tags" (Ollama style), then "/v1/models"
// (OpenAI style), each within 2.5 s (and the caller's signal); the first 2xx answer counts.
// Network failures count as no answer.
export const LOCAL_PROBE_TIMEOUT_MS = 2_500;

async function answers(url: string, timeoutMs: number, signal?: AbortSignal): Promise<boolean> {
  const limit = AbortSignal.timeout(timeoutMs);
  try {
    const response = await fetch(url, {
      method: 'GET',
      credentials: 'omit',
      signal: signal ? AbortSignal.any([signal, limit]) : limit,
    });
    return response.ok;
  } catch {
    return false;
  }
}

export async function probeLocalModelServer(
  address: string,
  timeoutMs = LOCAL_PROBE_TIMEOUT_MS,
  signal?: AbortSignal,
): Promise<boolean> {
  const base = address.replace(/\/+$/, '');
  return (
    (await answers(`${base}/api/tags`, timeoutMs, signal)) ||
    answers(`${base}/v1/models`, timeoutMs, signal)
  );
}
