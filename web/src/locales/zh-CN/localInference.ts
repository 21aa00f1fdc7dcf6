import type { NamespaceTexts } from '../catalogueTypes';
import type { localInference as english } from '../en/localInference';

export const localInference: NamespaceTexts<typeof english> = {
  'localInference.unavailable.title': '本地推理不可用',
  'localInference.unavailable.body':
    '已选择本地模式，但无法连接任何已验证的本地端点。你的提问没有发送。请启动或配置本地服务器后重试。',
  'localInference.unavailable.configure': '配置 / 启动本地服务器…',
  'localInference.unavailable.useConfidential': '改用机密模式（KIV）',
  'localInference.unavailable.dismiss': '关闭本地推理提示',
  'localInference.settings.title': '本地推理',
  'localInference.settings.description':
    '与本设备或局域网中的模型服务器（例如 Ollama 或 vLLM）对话，内容不会离开你的网络。',
  'localInference.settings.statusLabel': '状态',
  'localInference.settings.statusConnected': '已连接：{{label}}（{{url}}）',
  'localInference.settings.statusDisconnected': '未找到本地模型服务器',
  'localInference.settings.refresh': '重新检查',
  'localInference.settings.refreshing': '正在检查…',
  'localInference.settings.modeLabel': '推理模式',
  'localInference.settings.modeLocal': '本地',
  'localInference.settings.modeLocalHint': '使用本设备或局域网中的模型服务器。',
  'localInference.settings.searchNeedsClient': '本地模式下的网页搜索需要你自己的搜索端点。',
  'localInference.settings.configureSearch': '设置搜索',
  'localInference.settings.modeConfidential': '机密',
  'localInference.settings.modeConfidentialHint': '使用经过验证的托管引擎，消息端到端加密。',
  'localInference.settings.setupTitle': '设置本地模型服务器',
  'localInference.settings.setupStep1': '安装 Ollama（或其他兼容 OpenAI 的服务器）并拉取一个模型。',
  'localInference.settings.setupStep2': '启动服务器，然后点击“重新检查”。',
  'localInference.settings.serverUrlTitle': '服务器地址',
  'localInference.settings.serverUrlLabel': '模型服务器网址',
  'localInference.settings.serverUrlHint': '可以自动检测，也可以输入你的服务器地址。',
  'localInference.settings.resetAutoDetect': '恢复自动检测',
  'localInference.settings.lanHint':
    '仅限本设备或局域网，不支持云端 API。如果 Ollama 运行在另一台设备上，请使用局域网 IP（例如 http://192.168.1.10:11434）。',
  'localInference.settings.webUnavailable':
    '设备端推理在桌面应用和移动应用中提供。网页版使用托管机密对话（TEE），请打开“托管对话”标签页。',
  'localInference.discovery.title': '在此设备上发现了本地 AI',
  'localInference.discovery.subtitle':
    '已检测到 {{label}}。你可以在设备上对话，也可以继续使用托管机密计算。',
  'localInference.discovery.localTitle': '在本设备上对话',
  'localInference.discovery.localBody': '回复来自你自己的模型服务器，内容不会离开你的网络。',
  'localInference.discovery.confidentialTitle': '继续使用机密模式',
  'localInference.discovery.confidentialBody':
    '在经过验证的硬件隔离环境中运行更大的托管模型，端到端加密。',
  'localInference.discovery.footer': '你可以随时在顶部栏或设置中切换。',
  'localInference.discovery.useLocal': '使用本地',
  'localInference.discovery.stayConfidential': '继续使用机密',
  'localInference.discovery.openSettings': '打开设置',
};
