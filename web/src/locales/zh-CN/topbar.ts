import type { NamespaceTexts } from '../catalogueTypes';
import type { topbar as english } from '../en/topbar';

export const topbar: NamespaceTexts<typeof english> = {
  'topbar.modelLabel': '模型',
  'topbar.noModels': '没有可用的模型',
  'topbar.apiUnreachable': '对话 API 不可达',
  'topbar.refreshModels': '刷新模型列表',
  'topbar.inferenceConfidentialHint': '机密：端到端加密发送到已验证的引擎',
  'topbar.selectConfidentialEngineFirst': '请先在设置中选择机密引擎',
  'topbar.noConfidentialModels': '没有可用的机密模型',
  'topbar.taskModelLabel': '任务模型',
  'topbar.taskModelAuto': '自动（{{model}}）',
};
