import type { NamespaceTexts } from '../catalogueTypes';
import type { inference as english } from '../en/inference';

export const inference: NamespaceTexts<typeof english> = {
  'inference.statusOpenSettings': '打开推理设置',
  'inference.statusLocal': '本地',
  'inference.statusLocalHint': '本地推理：{{url}}',
  'inference.statusConfidential': '机密',
  'inference.statusTee': 'TEE',
};
