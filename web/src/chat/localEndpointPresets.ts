// Known local model servers on the loopback address, probed in this order when no address
// is configured.
export type LocalEndpointKind = 'ollama' | 'openai-compatible';

export interface LocalEndpointPreset {
  endpointId: string;
  baseUrl: string;
  label: string;
  kind: LocalEndpointKind;
  probePath: string;
}

export const localEndpointPresets: readonly LocalEndpointPreset[] = [
  {
    endpointId: 'ollama-11434',
    baseUrl: 'http://127.0.0.1:11434',
    label: 'Ollama',
    kind: 'ollama',
    probePath: '/api/tags',
  },
  {
    endpointId: 'vllm-8000',
    baseUrl: 'http://127.0.0.1:8000',
    label: 'vLLM',
    kind: 'openai-compatible',
    probePath: '/v1/models',
  },
  {
    endpointId: 'lmstudio-1234',
    baseUrl: 'http://127.0.0.1:1234',
    label: 'LM Studio',
    kind: 'openai-compatible',
    probePath: '/v1/models',
  },
  {
    endpointId: 'llamacpp-8080',
    baseUrl: 'http://127.0.0.1:8080',
    label: 'llama.cpp server',
    kind: 'openai-compatible',
    probePath: '/v1/models',
  },
];
