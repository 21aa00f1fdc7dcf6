import type { NamespaceTexts } from '../catalogueTypes';
import type { gate as english } from '../en/gate';

export const gate: NamespaceTexts<typeof english> = {
  'gate.desktopTitle': '选择对话的保存位置',
  'gate.desktopBody':
    'Quorvel 会把每个对话以 Markdown 格式保存在你在本机选择的文件夹中，不会上传任何内容。',
  'gate.desktopChoose': '选择文件夹…',
  'gate.mobileTitle': '选择对话的保存位置',
  'gate.mobileBody':
    'Quorvel 会把对话以 Markdown 文件保存在本设备上。你可以使用默认文件夹，也可以自选文件夹。',
  'gate.mobileUseDefault': '使用默认文件夹',
  'gate.mobileChoose': '选择文件夹…',
  'gate.mobileCreateFolderTitle': '创建 Quorvel 文件夹？',
  'gate.mobileCreateFolderBody':
    '你选择的文件夹不是空的。可以在其中新建一个 Quorvel 文件夹来保存对话，也可以直接使用该文件夹。',
  'gate.mobileCreateFolder': '创建 Quorvel 文件夹',
  'gate.mobileUsePickedFolder': '使用此文件夹',
};
