import type { NamespaceTexts } from '../catalogueTypes';
import type { agentTeams as english } from '../en/agentTeams';

export const agentTeams: NamespaceTexts<typeof english> = {
  'agentTeams.error.notAllowed': '你的套餐不包含智能体团队。',
  'agentTeams.error.workerCap': '此次团队运行超出了你套餐的成员数量上限。',
  'agentTeams.error.quotaTaste': '今日的智能体团队额度已用完。升级套餐可获得更高的团队运行上限。',
  'agentTeams.error.quotaPro':
    'Pro 套餐今日的智能体团队上限已达到。升级到 Pro+ 可获得更高的每日和每月上限。',
  'agentTeams.error.quota': '已达到智能体团队上限。请稍后再试或升级套餐。',
  'agentTeams.error.quotaHourly':
    '已达到每小时智能体团队上限（{{hourlyLimit}} 次/小时）。请下个小时再试或升级套餐。',
  'agentTeams.error.loadGate': '高峰时段智能体团队已暂停',
  'agentTeams.error.loadGateBody': '网关当前繁忙。请在空闲时段再试，或直接发送普通消息。',
  'agentTeams.composer.label': '智能体团队',
  'agentTeams.composer.runsLeft': '剩余 {{remaining}} 次',
  'agentTeams.composer.runsThisHour': '本小时 {{hourlyRemaining}}/{{hourlyLimit}}',
  'agentTeams.composer.enabledAria': '为此消息使用智能体团队',
  'agentTeams.composer.hintDaily':
    '今天还剩 {{remaining}} 次团队运行（每小时最多 {{hourlyLimit}} 次）。',
  'agentTeams.composer.hintOrgPool': '本月组织还剩 {{remaining}} 次团队运行。',
  'agentTeams.composer.hourlyCapHint':
    '已达到每小时上限（{{hourlyLimit}} 次/小时），请下个小时再试。',
  'agentTeams.composer.notAllowed': '你的套餐不包含智能体团队。',
  'agentTeams.composer.modeTaste': '体验',
  'agentTeams.composer.modeStandard': '标准',
  'agentTeams.composer.modeDeep': '深度',
  'agentTeams.composer.loadGateHint': '高峰时段已暂停，请稍后再试。',
  'agentTeams.composer.suggestEnable': '这看起来是个研究类问题，要使用智能体团队吗？',
  'agentTeams.workerChip.pending': '排队中',
  'agentTeams.workerChip.running': '工作中',
  'agentTeams.workerChip.done': '已完成',
  'agentTeams.workerChip.failed': '失败',
  'agentTeams.upgradeProPlus': '升级到 Pro+',
  'agentTeams.dismissFailureAlert': '关闭智能体团队提示',
  'agentTeams.detail.summaryHosted': '{{total}} 个成员中已有 {{count}} 个完成',
  'agentTeams.detail.summaryLocal': '本地团队 · {{total}} 个成员中已有 {{count}} 个完成',
  'agentTeams.detail.synthesis': '汇总',
  'agentTeams.detail.roleResearch': '研究',
  'agentTeams.detail.roleAnalysis': '分析',
  'agentTeams.detail.roleCritique': '审阅',
  'agentTeams.detail.workerOk': '已完成',
  'agentTeams.detail.workerFailed': '失败',
};
