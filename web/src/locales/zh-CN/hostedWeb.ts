import type { NamespaceTexts } from '../catalogueTypes';
import type { hostedWeb as english } from '../en/hostedWeb';

export const hostedWeb: NamespaceTexts<typeof english> = {
  'hostedWeb.capabilityBannerTitle': '需要完整功能的浏览器',
  'hostedWeb.capabilityBannerBody':
    '— 此浏览器缺少 Quorvel 机密对话所需的功能（加密、存储或远程证明）。',
  'hostedWeb.capabilityIssues': '缺少：{{issues}}',
  'hostedWeb.wasmWarmingBannerTitle': '正在加载机密加密模块',
  'hostedWeb.wasmWarmingBannerBody':
    '— 加密模块仍在启动，通常几秒钟内即可完成；如果一直没有完成，请刷新页面。',
  'hostedWeb.openBrowserHint': '点击 ⋯ → 在 {{browser}} 中打开',
  'hostedWeb.inAppTrustHint':
    '如果你是从微信、Telegram 或其他应用中打开此链接，请复制网址，改用 {{browser}} 打开。',
  'hostedWeb.inAppBlockTitle': '请在 {{browser}} 中打开以使用 Quorvel',
  'hostedWeb.inAppBlockBody':
    'Quorvel 无法在应用内浏览器（Telegram、Discord 等）中运行。请复制链接并在 {{browser}} 中打开。',
  'hostedWeb.inAppBlockBodyWeChat':
    'Quorvel 无法在微信中运行。点击右上角 ⋯ → 在 {{browser}} 中打开，或复制下方链接并粘贴到 {{browser}}。',
  'hostedWeb.inAppModalCopyLink': '复制链接',
  'hostedWeb.inAppModalCopied': '已复制',
  'hostedWeb.inAppModalCopyFallback': '请复制此链接：',
};
