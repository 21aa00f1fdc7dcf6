import type { NamespaceTexts } from '../catalogueTypes';
import type { slash as english } from '../en/slash';

export const slash: NamespaceTexts<typeof english> = {
  'slash.paletteAria': '斜杠命令',
  'slash.unknownCommand': '未知命令。输入 / 查看可用命令。',
  'slash.group.help': '帮助',
  'slash.help.quick': '打开用户手册',
  'slash.help.ask': '提问关于 Quorvel 的问题',
  'slash.help.sheetQuick': '用户手册',
  'slash.help.sheetAsk': '帮助',
  'slash.help.quickIntro': '输入 /help 加上问题，即可从手册中获得解答；也可以浏览下方的命令。',
  'slash.help.open': '打开帮助',
  'slash.help.loading': '正在查阅手册…',
  'slash.help.preparing': '正在准备帮助模型…',
  'slash.help.manualVersion': '用户手册 v{{version}}（离线）',
  'slash.help.noTaskModel': '请先在顶部栏选择对话模型，再提问关于手册的问题。',
  'slash.help.kivNotReady': '机密加密模块尚未就绪，请稍后再试。',
  'slash.quorvel.help': '向 Quorvel 求助',
};
