// English texts. Every key here also exists in zh-CN.ts (a test checks it).
export const en = {
  'app.name': 'Quorvel',
  'common.close': 'Close',
  'common.confirm': 'Confirm',
  'common.appName': 'Quorvel',
  'common.save': 'Save',
  'common.done': 'Done',
  'common.cancel': 'Cancel',
  'common.start': 'Start',
  'nav.menu': 'Menu',
  'nav.openMenu': 'Open menu',
  'nav.closeMenu': 'Close menu',
  'nav.resizeSidebar': 'Resize sidebar',
  'nav.newChat': 'New chat',
  'nav.settings': 'Settings',
  'nav.skills': 'Skills',
  'nav.envDesktop': 'Desktop',
  'nav.envMobile': 'Mobile app',
  'nav.envWeb': 'Web',
  'banner.webDemoTitle': 'Web',
  'banner.webDemoBody':
    '— File upload and permanent history are in the desktop app (macOS, Windows, and Linux).',
  'banner.downloadDesktop': 'Download desktop app',
  'diagnostics.title': 'Diagnostics log',
  'diagnostics.bodyDesktop':
    'Errors and warnings are kept here for troubleshooting. Desktop also appends the same lines to quorvel-diagnostics.log next to your app config.',
  'diagnostics.bodyWeb':
    'Errors and warnings are kept here for troubleshooting. Use Save as file to export a .log you can share.',
  'diagnostics.copy': 'Copy',
  'diagnostics.saveFile': 'Save as file…',
  'diagnostics.clear': 'Clear',
  'diagnostics.empty': '(empty log)',
  'hostedWeb.capabilityBannerTitle': 'Full browser required',
  'hostedWeb.capabilityBannerBody':
    '— This browser is missing features Quorvel needs for confidential chat (encryption, storage, or attestation).',
  'hostedWeb.capabilityIssues': 'Missing: {{issues}}',
  'hostedWeb.wasmWarmingBannerTitle': 'Loading confidential crypto',
  'hostedWeb.wasmWarmingBannerBody':
    '— The encryption module is still starting. This usually finishes in a few seconds; refresh if it stays stuck.',
  'hostedWeb.openBrowserHint': 'Tap ⋯ → Open in {{browser}}',
  'hostedWeb.inAppTrustHint':
    'If you opened this link from WeChat, Telegram, or another app, copy the URL and open it in {{browser}} instead.',
  'hostedWeb.inAppBlockTitle': 'Open in {{browser}} to use Quorvel',
  'hostedWeb.inAppBlockBody':
    'Quorvel cannot run inside in-app browsers (Telegram, Discord, etc.). Copy the link and open it in {{browser}}.',
  'hostedWeb.inAppBlockBodyWeChat':
    'Quorvel cannot run inside WeChat. Tap ⋯ in the top right → Open in {{browser}}, or copy the link below and paste it into {{browser}}.',
  'hostedWeb.inAppModalCopyLink': 'Copy link',
  'hostedWeb.inAppModalCopied': 'Copied',
  'hostedWeb.inAppModalCopyFallback': 'Copy this link:',
  'settings.title': 'Settings',
  'settings.closeAria': 'Close settings',
  'settings.language': 'Language',
  'settings.languageAuto': 'Auto (browser language)',
  'settings.languageEn': 'English',
  'settings.languageZh': '中文（简体）',
  'settings.appearance': 'Appearance',
  'settings.appearanceHint':
    'Auto follows fixed OS light/dark, or local time (7:00–19:00) when the OS uses automatic appearance.',
  'settings.appearanceAuto': 'Auto',
  'settings.appearanceLight': 'Light',
  'settings.appearanceDark': 'Dark',
  'settings.diagnosticsHeading': 'Diagnostics',
  'settings.diagnosticsBody': 'A local log of errors and warnings, for troubleshooting.',
  'settings.diagnosticsOpen': 'Open diagnostics log…',
  'composer.resizePrompt': 'Resize prompt area',
  'chat.you': 'You',
  'chat.assistantName': 'Quorvel',
  'chat.output.limitNotice':
    'Generation stopped: the model hit its output token limit. Tap Continue to resume without re-running search.',
  'chat.output.timeoutNotice':
    'Generation stopped: the reply stream timed out before completion. Tap Continue to resume without re-running search.',
  'chat.output.repetitionNotice':
    'Generation stopped: the model entered a repetitive loop. Tap Continue to resume without re-running search.',
  'chat.output.continueUserPrompt':
    'Continue your previous reply from exactly where you stopped. Do not repeat any text you already wrote.',
  'chat.output.streamTimeoutError': 'No new tokens for {{sec}}s (network or model stalled).',
  'chat.output.streamTimeoutHint':
    'To allow longer pauses, open Settings → General → Reply limits, raise the idle timeout (seconds) and Save, or set the build setting in milliseconds and restart or rebuild. Current idle limit was {{sec}}s.',
  'userIntro.title': 'Welcome to Quorvel',
  'userIntro.subtitle':
    "Confidential chat is on by default — switch to a local engine anytime. Here's how we protect your privacy.",
} as const;

export type TranslationKey = keyof typeof en;
