// Known local model servers on the loopback address.
export interface LocalEndpointPreset {
  baseUrl: string;
  label: string;
}

export const localEndpointPresets: readonly LocalEndpointPreset[] = [
  { baseUrl: 'http://127.0.0.1:11434', label: 'Ollama' },
  { baseUrl: 'http://127.0.0.1:8000', label: 'vLLM' },
  { baseUrl: 'http://127.0.0.1:1234', label: 'LM Studio' },
  { baseUrl: 'http://127.0.0.1:8080', label: 'llama.cpp' },
];
