import type { NamespaceTexts } from '../catalogueTypes';
import type { attach as english } from '../en/attach';

export const attach: NamespaceTexts<typeof english> = {
  'attach.visionConfidentialConfirm':
    '机密模式暂时无法发送图片数据。\n\n是否只发送文字摘录（不含图片）？',
  'attach.visionTextOnlyConfirm': '不发送图片数据，只发送文字摘录？',
  'attach.visionSwitchConfirm':
    '{{current}} 可能不支持图片。\n\n是否为这条消息切换到 {{suggested}} 并附加图片？',
  'attach.visionNoModelConfirm': '尚未配置支持图片的模型。\n\n不发送图片数据，只发送文字摘录？',
  'attach.preview.alt': '附加的图片 {{fileName}}',
  'attach.visionTitle': '此消息中的图片',
  'attach.visionSwitchModel': '切换模型',
  'attach.visionKeepModel': '保留当前模型',
  'attach.visionSendTextOnly': '只发送文字',
};
