import type { NamespaceTexts } from '../catalogueTypes';
import type { common as english } from '../en/common';

export const common: NamespaceTexts<typeof english> = {
  'common.close': '关闭',
  'common.confirm': '确定',
  'common.appName': 'Quorvel',
  'common.save': '保存',
  'common.done': '完成',
  'common.cancel': '取消',
  'common.start': '开始',
  'common.justNow': '刚刚',
  'common.minutesAgo': '{{count}} 分钟前',
  'common.hoursAgo': '{{count}} 小时前',
  'common.daysAgo': '{{count}} 天前',
  'common.verificationCode': '验证码',
  'common.numericKeypad': '数字键盘',
  'common.deleteDigit': '删除一位',
  'common.searchCountry': '搜索国家或地区…',
  'common.humanVerificationFailed': '无法加载人机验证。',
  'common.partUnavailable': '这部分界面未能加载。',
  'common.tryAgain': '重试',
  'common.remotePictureNotLoaded': '图片未加载',
};
