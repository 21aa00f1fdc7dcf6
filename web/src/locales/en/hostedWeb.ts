export const hostedWeb = {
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
} as const;
