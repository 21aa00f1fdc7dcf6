// Whether a model server answers at an address: "/api/tags" (Ollama style), then "/v1/models"
// (OpenAI style), each within 2.5 s.
export const LOCAL_PROBE_TIMEOUT_MS = 2_500;

async function answers(url: string, timeoutMs: number): Promise<boolean> {
  try {
    const response = await fetch(url, { method: 'GET', signal: AbortSignal.timeout(timeoutMs) });
    return response.ok;
  } catch {
    return false;
  }
}

export async function probeLocalModelServer(
  address: string,
  timeoutMs = LOCAL_PROBE_TIMEOUT_MS,
): Promise<boolean> {
  const base = address.replace(/\/+$/, '');
  return (await answers(`${base}/api/tags`, timeoutMs)) || answers(`${base}/v1/models`, timeoutMs);
}
