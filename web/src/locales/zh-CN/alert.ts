import type { NamespaceTexts } from '../catalogueTypes';
import type { alert as english } from '../en/alert';

export const alert: NamespaceTexts<typeof english> = {
  'alert.confidentialCryptoTitle': '机密加密不可用',
  'alert.confidentialCryptoBody': '原生 KIV 加密不可用。请同步信封签名种子后重新构建桌面应用。',
  'alert.engineTrustFailedTitle': '引擎可信验证失败',
  'alert.platformTrustFailedTitle': '网关平台远程证明失败',
  'alert.confidentialSignInRequiredBody':
    '托管机密推理需要 Quorvel 账户。请登录、选择引擎，并在设置中验证远程证明。',
  'alert.folderAccessTitle': '需要文件夹访问权限',
  'alert.taskModelRequiredTitle': '需要对话模型',
  'alert.taskModelRequiredBody': '请在顶部栏选择模型，以便 Quorvel 为每个对话建议文件夹路径。',
  'alert.chatApiNotConfiguredTitle': '对话 API 未配置',
  'alert.chatApiNotConfiguredBody': '运行自动整理前，请先设置对话 API 的基础网址。',
  'alert.attachUnavailableTitle': '附件不可用',
  'alert.attachUnavailableBody':
    '附加文档需要桌面应用，或已设置同步 Markdown 数据文件夹的移动应用。',
  'alert.attachFailedTitle': '无法附加文档',
  'alert.sendCancelledTitle': '已取消发送',
  'alert.sendCancelledBody': '回复未发送。你的附件仍在输入框中，请重试。',
  'alert.teamVaultFailedTitle': '团队资料库上传失败',
  'alert.newChatNotSavedTitle': '新对话未能保存',
  'alert.newChatNotSavedBody': '这通常是对话文件夹或文件系统权限的问题。\n\n{{detail}}',
  'alert.couldNotDeleteChatTitle': '无法删除对话',
  'alert.invalidTitleTitle': '标题无效',
  'alert.invalidTitleBody': '请输入非空的名称。',
  'alert.titleTooLongTitle': '标题过长',
  'alert.titleTooLongBody': '最多使用 {{max}} 个字符。',
  'alert.couldNotRenameTitle': '无法重命名对话',
  'alert.expertQuotaTitle': '标准搜索不可用',
  'alert.expertQuotaBody': '标准搜索暂时无法运行。请在本次发送时关闭搜索，或稍后再试。',
  'alert.expertQuotaBodyRetry': '标准搜索暂时无法运行。请在大约 {{hours}} 小时后再试。',
  'alert.standardSearchNotAllowedBody': '此账户无法使用标准搜索。请登录或升级后重试。',
  'alert.researchQuotaTitle': '已达到研究搜索上限',
  'alert.researchQuotaBody':
    '你已用完今日的研究搜索额度（或本月上限）。可以在设置中购买研究加量包，或稍后再试。',
  'alert.researchQuotaBodyWithPack':
    '已达到每日研究搜索上限。你有 {{packCredits}} 个加量包额度，下次运行时会自动使用；也可以在设置中购买更多。约 {{hours}} 小时后重置。',
  'alert.researchNotAllowedTitle': '研究搜索需要 Pro',
  'alert.researchNotAllowedBody': '研究模式包含在 Pro 中。升级到 Pro 即可使用全文研究搜索。',
  'alert.searchConsentDeniedTitle': '已跳过网页搜索',
  'alert.searchConsentDeniedBody':
    '任务模型准备搜索词失败，且未允许使用脱敏后的备用方案。你的消息将在没有网页来源的情况下发送。',
  'alert.webSearchNoResultsTitle': '网页搜索没有返回结果',
  'alert.webSearchNoResultsBody': '{{error}} 助手将在没有检索网页的情况下继续。',
  'alert.localSearchNeedsEndpointTitle': '设置你自己的网页搜索',
  'alert.localSearchNeedsEndpointBody':
    '本地推理无法使用服务器搜索。请在 设置 → 网页搜索 → 端点 中填写客户端网址和 API 密钥，让本设备调用你的搜索服务。',
  'alert.searchCouldNotRunTitle': '搜索无法运行',
  'alert.searchCouldNotRunBody': '{{detail}} 你的消息仍会发送，但不附带网页搜索上下文。',
  'alert.confidentialUnavailableTitle': '机密模式不可用',
  'alert.confidentialModeUnavailableBody':
    'KIV 加密模块加载失败。请同步信封签名种子后重新构建桌面应用。',
  'alert.chatTimedOutTitle': '对话超时',
  'alert.chatTimedOutPartialBody': '回复在 {{sec}} 秒后超时，已生成的部分内容已保存。{{hint}}',
  'alert.signInRequiredTitle': '需要登录',
  'alert.chatRequestFailedTitle': '对话请求失败',
  'alert.sendFailedTitle': '发送失败（API 调用前或调用后）',
  'alert.couldNotRemoveResponseTitle': '无法删除回复',
  'alert.couldNotRemoveRoundTitle': '无法删除这一轮',
  'alert.autoOrganizeDoneBody': '已更新 {{applied}} / {{total}} 个。部分问题：{{issues}}{{more}}。',
  'alert.autoOrganizeMoreSuffix': '……另有 {{count}} 个',
};
