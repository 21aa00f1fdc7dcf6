import type { NamespaceTexts } from '../catalogueTypes';
import type { diagnostics as english } from '../en/diagnostics';

export const diagnostics: NamespaceTexts<typeof english> = {
  'diagnostics.title': '诊断日志',
  'diagnostics.bodyDesktop':
    '错误和警告会保存在这里，便于排查问题。桌面版还会把相同内容追加到应用数据文件夹（~/.local/share/app.quorvel.desktop）中的 quorvel-diagnostics.log。',
  'diagnostics.bodyWeb':
    '错误和警告会保存在这里，便于排查问题。使用“另存为文件”可导出便于分享的 .log 文件。',
  'diagnostics.copy': '复制',
  'diagnostics.saveFile': '另存为文件…',
  'diagnostics.clear': '清空',
  'diagnostics.empty': '（日志为空）',
  'diagnostics.developerTrace':
    '开发者跟踪：把发送调试条目写入控制台，并向 127.0.0.1:7513 发送调试信标（默认关闭，仅供开发使用）。',
};
