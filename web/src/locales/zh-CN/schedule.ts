import type { NamespaceTexts } from '../catalogueTypes';
import type { schedule as english } from '../en/schedule';

export const schedule: NamespaceTexts<typeof english> = {
  'schedule.signInRequired': '使用定时任务需要登录。',
  'schedule.hubChatTitle': '定时任务',
  'schedule.resultCardLabel': '定时任务',
  'schedule.resultCardNote': '在此对话中自动运行——并非对你所发消息的回复。',
  'schedule.resultCardEmpty': '此次运行没有记录任何输出。',
  'schedule.resultCardName': '定时任务结果:{{title}}',
  'schedule.hubCreateFailedTitle': '无法创建定时任务中心',
  'schedule.quotaExceeded': '你已达到过去 24 小时内的定时任务上限。',
  'schedule.invalidRequest': '无法安排此任务。请检查任务定义后重试。',
  'schedule.requestFailed': '请求失败（{{status}}）。',
  'schedule.deferredLighterLoad': '已推迟到负载较低的时段。',
  'schedule.waitingLiveChat': '正在等待你当前的对话结束。',
  'schedule.failureGeneric': '定时运行未能完成，请稍后再试。',
  'schedule.status.deferred': '已推迟',
  'schedule.status.scheduled': '已安排',
  'schedule.status.running': '运行中',
  'schedule.status.completed': '已完成',
  'schedule.status.failed': '失败',
  'schedule.status.cancelled': '已取消',
};
