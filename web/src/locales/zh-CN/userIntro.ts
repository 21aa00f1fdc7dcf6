import type { NamespaceTexts } from '../catalogueTypes';
import type { userIntro as english } from '../en/userIntro';

export const userIntro: NamespaceTexts<typeof english> = {
  'userIntro.title': '欢迎使用 Quorvel',
  'userIntro.subtitle':
    '机密对话默认开启，你也可以随时切换到本地引擎。下面介绍我们如何保护你的隐私。',
  'userIntro.threadWelcome':
    '你好，我是 Quorvel。托管机密对话默认开启；你的对话历史保存在你自己掌控的文件夹中。',
  'userIntro.threadUserQuestion': '你如何保护我的隐私？',
  'userIntro.createAccount': '创建账户',
  'userIntro.localOnly': '改用本地引擎',
  'userIntro.back': '返回',
  'userIntro.loginHint': '登录即可使用托管机密对话（默认开启）。',
  'userIntro.noAccount': '还没有账户？',
  'userIntro.bootstrapEngines': '正在连接推理引擎…',
  'userIntro.bootstrapFailed': '无法验证推理引擎。',
  'userIntro.noEngines': '你的账户暂时没有可用的推理引擎。',
  'userIntro.retryBootstrap': '重试',
  'userIntro.openSettings': '打开设置',
  'userIntro.continueAnyway': '仍然继续',
};
