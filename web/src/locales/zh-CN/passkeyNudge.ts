import type { NamespaceTexts } from '../catalogueTypes';
import type { passkeyNudge as english } from '../en/passkeyNudge';

export const passkeyNudge: NamespaceTexts<typeof english> = {
  'passkeyNudge.title': '使用通行密钥更快登录',
  'passkeyNudge.body':
    '在这台 Mac 或 iPhone 上，你可以用面容 ID 或 Touch ID 代替密码。现在就在“账户安全”中添加一个吧。',
  'passkeyNudge.add': '添加通行密钥',
  'passkeyNudge.later': '稍后',
};
