import type { NamespaceTexts } from '../catalogueTypes';
import type { imageEdit as english } from '../en/imageEdit';

export const imageEdit: NamespaceTexts<typeof english> = {
  'imageEdit.status.step': '正在编辑图片：{{detail}}…',
  'imageEdit.status.stepGeneric': '正在编辑图片…',
  'imageEdit.status.saving': '正在保存 {{fileName}}…',
  'imageEdit.status.savingGeneric': '正在保存图片…',
  'imageEdit.status.done': '已保存 {{fileName}}',
  'imageEdit.status.doneGeneric': '图片已保存',
  'imageEdit.action.copy': '复制图片',
  'imageEdit.action.saveAs': '另存为…',
  'imageEdit.action.adjustMore': '继续调整',
  'imageEdit.preview.alt': '编辑后的图片',
  'imageEdit.dismissFailureAlert': '关闭图片编辑提示',
  'imageEdit.alert.missingPlanTitle': '回复中没有编辑后的图片',
  'imageEdit.alert.missingPlanBody':
    '回复中没有标记为 "quorvel-edited-image" 的 JSON 代码块，因此 Quorvel 无法保存编辑后的图片。请重试，或要求模型以 base64 形式在该代码块中返回图片。',
  'imageEdit.alert.invalidPlanTitle': '无法解析编辑图片代码块',
  'imageEdit.alert.invalidPlanBody':
    '回复中有 "quorvel-edited-image" 代码块，但内容无效。详情：\n{{detail}}',
  'imageEdit.alert.failedTitle': '图片编辑失败',
  'imageEdit.alert.failedBody': '客户端无法保存编辑后的图片。',
};
