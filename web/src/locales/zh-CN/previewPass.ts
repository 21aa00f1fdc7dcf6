import type { NamespaceTexts } from '../catalogueTypes';
import type { previewPass as english } from '../en/previewPass';

export const previewPass: NamespaceTexts<typeof english> = {
  'previewPass.banner':
    '你还可以发送 {{count}} 条体验消息。创建免费账户即可获得 30 天完整托管试用。',
  'previewPass.signUp': '创建免费账户',
  'previewPass.ended.exhaustedTitle': '体验消息已用完',
  'previewPass.ended.exhaustedSubtitle':
    '此体验通行证的消息已全部用完。注册即可获得 30 天托管试用，继续对话。',
  'previewPass.ended.expiredTitle': '体验链接已过期',
  'previewPass.ended.expiredSubtitle': '此体验通行证已失效。注册即可获得新的 30 天托管试用。',
  'previewPass.ended.bulletTrial': '验证邮箱后享受 30 天完整上下文的托管试用',
  'previewPass.ended.bulletFolder': '使用桌面应用，把对话保存在你自己电脑上的文件夹中',
  'previewPass.ended.bulletAttestation': '每个机密引擎都会在你发送前经过硬件远程证明验证',
  'previewPass.ended.createAccount': '创建账户',
  'previewPass.ended.downloadMac': '下载 Mac 版',
};
