// Simplified Chinese texts: the same keys as en.ts, the same placeholders in each text.
import type { TranslationKey } from './en';

export const zhCN: Record<TranslationKey, string> = {
  'app.name': 'Quorvel',
  'common.close': '关闭',
  'common.confirm': '确认',
  'common.appName': 'Quorvel',
  'common.save': '保存',
  'common.done': '完成',
  'common.cancel': '取消',
  'common.start': '开始',
  'nav.menu': '菜单',
  'nav.openMenu': '打开菜单',
  'nav.closeMenu': '关闭菜单',
  'nav.resizeSidebar': '调整侧边栏宽度',
  'nav.newChat': '新对话',
  'nav.settings': '设置',
  'nav.skills': '技能',
  'nav.envDesktop': '桌面端',
  'nav.envMobile': '移动应用',
  'nav.envWeb': '网页版',
  'banner.webDemoTitle': '网页版',
  'banner.webDemoBody': '— 文件上传和永久历史记录仅在桌面应用中提供（macOS、Windows 和 Linux）。',
  'banner.downloadDesktop': '下载桌面应用',
  'diagnostics.title': '诊断日志',
  'diagnostics.bodyDesktop':
    '错误和警告会保存在这里以便排查问题。桌面端还会把同样的内容追加到应用配置旁边的 quorvel-diagnostics.log。',
  'diagnostics.bodyWeb':
    '错误和警告会保存在这里以便排查问题。使用“另存为文件”导出可分享的 .log 文件。',
  'diagnostics.copy': '复制',
  'diagnostics.saveFile': '另存为文件…',
  'diagnostics.clear': '清空',
  'diagnostics.empty': '（日志为空）',
  'hostedWeb.capabilityBannerTitle': '需要完整的浏览器',
  'hostedWeb.capabilityBannerBody':
    '— 此浏览器缺少 Quorvel 加密对话所需的功能（加密、存储或远程证明）。',
  'hostedWeb.capabilityIssues': '缺少：{{issues}}',
  'hostedWeb.wasmWarmingBannerTitle': '正在加载加密模块',
  'hostedWeb.wasmWarmingBannerBody':
    '— 加密模块仍在启动，通常几秒钟内即可完成；如果一直卡住，请刷新页面。',
  'hostedWeb.openBrowserHint': '点击 ⋯ → 在 {{browser}} 中打开',
  'hostedWeb.inAppTrustHint':
    '如果你是从微信、Telegram 或其他应用中打开此链接，请复制网址并在 {{browser}} 中打开。',
  'hostedWeb.inAppBlockTitle': '请在 {{browser}} 中打开以使用 Quorvel',
  'hostedWeb.inAppBlockBody':
    'Quorvel 无法在应用内浏览器（Telegram、Discord 等）中运行。请复制链接并在 {{browser}} 中打开。',
  'hostedWeb.inAppBlockBodyWeChat':
    'Quorvel 无法在微信中运行。点击右上角 ⋯ → 在 {{browser}} 中打开，或复制下方链接并粘贴到 {{browser}}。',
  'hostedWeb.inAppModalCopyLink': '复制链接',
  'hostedWeb.inAppModalCopied': '已复制',
  'hostedWeb.inAppModalCopyFallback': '请复制此链接：',
  'settings.title': '设置',
  'settings.closeAria': '关闭设置',
  'settings.language': '语言',
  'settings.languageAuto': '自动（跟随浏览器语言）',
  'settings.languageEn': 'English',
  'settings.languageZh': '中文（简体）',
  'settings.appearance': '外观',
  'settings.appearanceHint':
    '“自动”会跟随系统固定的浅色/深色外观；当系统使用自动外观时，则按本地时间切换（7:00–19:00 为浅色）。',
  'settings.appearanceAuto': '自动',
  'settings.appearanceLight': '浅色',
  'settings.appearanceDark': '深色',
  'settings.diagnosticsHeading': '诊断',
  'settings.diagnosticsBody': '本地保存的错误和警告日志，用于排查问题。',
  'settings.diagnosticsOpen': '打开诊断日志…',
  'composer.resizePrompt': '调整输入区高度',
  'chat.you': '你',
  'chat.assistantName': 'Quorvel',
  'chat.output.limitNotice':
    '生成已停止：模型达到了输出 token 上限。点击“继续”可在不重新搜索的情况下接着生成。',
  'chat.output.timeoutNotice':
    '生成已停止：回复流在完成前超时。点击“继续”可在不重新搜索的情况下接着生成。',
  'chat.output.repetitionNotice':
    '生成已停止：模型陷入了重复循环。点击“继续”可在不重新搜索的情况下接着生成。',
  'chat.output.continueUserPrompt': '请从你上次停下的地方继续回复，不要重复已经写过的内容。',
  'chat.output.streamTimeoutError': '已有 {{sec}} 秒没有新的 token（网络或模型停滞）。',
  'chat.output.streamTimeoutHint':
    '如需允许更长的停顿，请打开 设置 → 通用 → 回复限制，调高空闲超时（秒）并保存，或以毫秒为单位修改构建设置后重启或重新构建。当前空闲上限为 {{sec}} 秒。',
  'userIntro.title': '欢迎使用 Quorvel',
  'userIntro.subtitle': '加密对话默认开启——你可以随时切换到本地引擎。以下是我们保护你隐私的方式。',
};
