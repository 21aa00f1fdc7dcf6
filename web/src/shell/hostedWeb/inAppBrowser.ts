// Recognising messenger apps' embedded browsers, which cannot run confidential chat.
export type InAppKind =
  'wechat' | 'telegram' | 'discord' | 'facebook' | 'line' | 'linkedin' | 'slack' | 'twitter';

export interface InAppBrowserInfo {
  isInApp: boolean;
  kind: InAppKind | null;
  suggestedBrowser: 'Safari' | 'Chrome' | 'your browser';
}

const PATTERNS: readonly [InAppKind, RegExp][] = [
  ['wechat', /MicroMessenger/i],
  ['telegram', /\bTelegram\b/i],
  ['discord', /Discord/i],
  ['facebook', /\bFBAN\b|\bFBAV\b|FB_IAB/i],
  ['line', /\bLine\//i],
  ['linkedin', /LinkedInApp/i],
  ['slack', /Slack/i],
  ['twitter', /\bTwitter\b/i],
];

function suggestedBrowserFor(userAgent: string): InAppBrowserInfo['suggestedBrowser'] {
  if (/iPhone|iPad|iPod/i.test(userAgent)) return 'Safari';
  if (/Android/i.test(userAgent)) return 'Chrome';
  return 'your browser';
}

function hasWeChatBridge(): boolean {
  try {
    return (
      typeof window !== 'undefined' &&
      'WeixinJSBridge' in window &&
      Boolean((window as unknown as Record<string, unknown>).WeixinJSBridge)
    );
  } catch {
    return false;
  }
}

export function detectInAppBrowser(
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): InAppBrowserInfo {
  if (!userAgent.trim()) {
    return hasWeChatBridge()
      ? { isInApp: true, kind: 'wechat', suggestedBrowser: 'your browser' }
      : { isInApp: false, kind: null, suggestedBrowser: 'your browser' };
  }
  const suggestedBrowser = suggestedBrowserFor(userAgent);
  for (const [kind, pattern] of PATTERNS) {
    if (pattern.test(userAgent)) return { isInApp: true, kind, suggestedBrowser };
  }
  if (hasWeChatBridge()) return { isInApp: true, kind: 'wechat', suggestedBrowser };
  return { isInApp: false, kind: null, suggestedBrowser: 'your browser' };
}

/** Paths the hosted-web gate never blocks or covers with banners. */
export function isGateExemptPath(path: string): boolean {
  return (
    path === '/checkout' ||
    path === '/privacy' ||
    path === '/terms' ||
    path.startsWith('/checkout/')
  );
}
