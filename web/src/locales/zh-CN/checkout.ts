import type { NamespaceTexts } from '../catalogueTypes';
import type { checkout as english } from '../en/checkout';

export const checkout: NamespaceTexts<typeof english> = {
  'checkout.subtitle': '为托管机密对话选择套餐。',
  'checkout.completed': '付款完成，套餐已生效。',
  'checkout.canceled': '已取消结账，你没有被扣款。',
  'checkout.returnToApp': '返回 Quorvel',
  'checkout.returnToAppCancel': '回到 Quorvel',
  'checkout.chooseTitle': '选择套餐',
  'checkout.chooseLead':
    '托管服务需先付费。首次购买标准版或 Pro 后 30 天内可全额退款。本地推理始终免费。',
  'checkout.chooseUpgradeLead': '升级后可获得更长的回复、研究搜索和更高的用量上限。',
  'checkout.chooseOnStandard': '你当前使用的是标准版。',
  'checkout.chooseStandardCta': '选择标准版',
  'checkout.chooseProCta': '选择 Pro',
  'checkout.chooseSignIn': '登录后即可选择套餐。',
  'checkout.chooseSignInCta': '登录',
  'checkout.chooseBusy': '正在打开结账页面…',
  'checkout.error': '无法打开结账页面。请在 Quorvel 设置中重试。',
  'checkout.backToApp': '返回应用',
};
