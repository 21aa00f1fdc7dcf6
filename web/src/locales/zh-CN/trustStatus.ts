import type { NamespaceTexts } from '../catalogueTypes';
import type { trustStatus as english } from '../en/trustStatus';

export const trustStatus: NamespaceTexts<typeof english> = {
  'trustStatus.verifying': '正在验证硬件完整性…',
  'trustStatus.verified': 'TEE 硬件已验证',
  'trustStatus.verifiedHint': '发送前已验证引擎的硬件远程证明和已发布的度量值。',
  'trustStatus.warning': '环境未验证',
  'trustStatus.warningHint': '引擎尚未验证。发送前请打开报告，或在设置中进行验证。',
  'trustStatus.unreachable': '网关无法连接',
  'trustStatus.restoredNotice': '连接已受保护：远程硬件已验证',
  'trustStatus.freshNotice': '连接已受保护：远程硬件验证通过',
  'trustStatus.verifiedDevelopment': '开发引擎 · 未经硬件证明',
  'trustStatus.verifiedDevelopmentHint':
    '发送前已检查引擎的开发证据（测试报告，并非硬件签名）及其密钥。未验证任何硬件远程证明。',
  'trustStatus.restoredNoticeDevelopment': '连接已受保护：开发证据，未经硬件证明',
  'trustStatus.freshNoticeDevelopment': '连接已受保护：开发证据，未经硬件证明',
  'trustStatus.evidenceHardware': '硬件远程证明',
  'trustStatus.evidenceDevelopment': '开发证据（未经硬件证明）',
  'trustStatus.reportEvidence': '证据',
  'trustStatus.openReport': '打开安全报告',
  'trustStatus.reportTitle': '安全报告',
  'trustStatus.reportDescription': '向此引擎发送消息前，Quorvel 检查过的内容。',
  'trustStatus.reportEngineSection': '推理引擎',
  'trustStatus.reportGatewaySection': '网关',
  'trustStatus.reportEngine': '引擎',
  'trustStatus.reportGateway': '网关',
  'trustStatus.reportCpu': 'CPU TEE',
  'trustStatus.reportCpuDevelopment': '{{kind}}（开发测试报告）',
  'trustStatus.reportGpu': 'GPU',
  'trustStatus.reportPolicy': '策略',
  'trustStatus.reportEpoch': '密钥周期',
  'trustStatus.reportValidUntil': '有效期至',
  'trustStatus.reportVerifiedAt': '验证时间',
  'trustStatus.reportEngineVersion': '引擎版本',
  'trustStatus.reportEngineHash': '引擎 SHA-256',
  'trustStatus.reportVllmVersion': 'vLLM 版本',
  'trustStatus.reportGoldenVersion': '基准摘要版本',
  'trustStatus.reportLaunchDigest': '启动摘要',
  'trustStatus.reportAppVerity': '应用完整性根哈希',
  'trustStatus.reportKivVersion': 'KIV 版本',
  'trustStatus.reportKivGit': 'KIV Git',
  'trustStatus.reportKivHash': 'libkiv_ffi SHA-256',
  'trustStatus.reportBrantelVersion': '远程证明 mTLS 库版本',
  'trustStatus.reportBrantelGit': '远程证明 mTLS 库 Git 版本',
  'trustStatus.reportBrantelHash': 'Attested mTLS library SHA-256',
  'trustStatus.reportGatewayVersion': '网关版本',
  'trustStatus.reportGatewayHash': '网关 SHA-256',
  'trustStatus.openFullSettings': '打开完整设置',
  'trustStatus.reportDevelopmentEvidence':
    '开发证据：此引擎与网关为本地开发替身，其报告为测试报告，并非硬件签名。',
  'trustStatus.reportProvesTitle': '这些检查能证明什么',
  'trustStatus.reportProvesAttestation': '引擎的硬件远程证明和软件度量值与已发布的信息一致。',
  'trustStatus.reportProvesSealedTo': '你的请求经过封装，只有该引擎能够打开。',
  'trustStatus.reportProvesHeader': '每个流式回复的头部由该引擎针对你的请求签名。',
  'trustStatus.reportProvesPolicyHash':
    '引擎对挑战的应答指明已验证的策略：当策略 ID 本身是 64 位十六进制数字时，其 policy_hash 须与策略 ID 相同，否则须为策略 ID 文本的 SHA-256。',
  'trustStatus.reportLimitsTitle': '这些检查不能证明什么',
  'trustStatus.reportLimitReplyContents':
    '回复的内容来自该引擎：回复的密钥份额和数据帧没有签名，因此保留签名头部的中继可以替换成其他内容。',
  'trustStatus.reportLimitPlatformNonce':
    '网关平台检查在 JSON 中回显其随机数，但该随机数没有绑定到网关的硬件报告中。',
  'trustStatus.reportLimitSeed':
    '请求信封的签名种子在每个安装中都相同，因此请求签名只能证明客户端类型，而不能证明使用者身份。',
  'trustStatus.reportLimitChain':
    '回复链是无密钥哈希：它只能说明帧的顺序与完整性，不能说明由谁生成。',
  'trustStatus.reportLimitSingleJson':
    '网关可能以单个 JSON 回复作答，这种回复完全没有签名记录，会被标记为“未经引擎验证”。',
  'trustStatus.reportSignatureAlgorithm': '算法',
  'trustStatus.evidence.cpuFailed': 'CPU 证明报告签名无法验证',
  'trustStatus.evidence.cpuMockAmd':
    '正式环境通过 KDS ARK/ASK/VCEK 背书材料验证 AMD 签名的 SEV-SNP 证明报告（见设置中的 AMD 可信参考链接）。',
  'trustStatus.evidence.cpuMockIntel':
    '正式环境通过 PCS/PCK 背书材料验证 Intel 签名的证明报告（见设置中的 Intel 可信参考链接）。',
  'trustStatus.evidence.gpuFailed': 'GPU 远程证明材料未通过验证',
  'trustStatus.evidence.gpuMock':
    '正式环境验证 NVIDIA RIM / 证明报告链（见设置中的 NVIDIA 可信参考链接）。',
  'trustStatus.evidence.bindingOk': '周期密钥已在开发用证明报告的签名声明中列明（无硬件报告）',
  'trustStatus.evidence.bindingFailed': '开发用证明报告列明的周期密钥与此信任包提供的不同',
  'trustStatus.evidence.identityOk': '临时周期密钥已由引擎身份公钥签名',
  'trustStatus.evidence.identityFailed': '临时身份签名无效',
  'trustStatus.evidence.cpuProduction':
    '网关策略通过后，CPU 远程证明与已发布清单的允许列表一致——客户端未在本地验证硬件证明报告（RB-02）。',
  'trustStatus.evidence.cpuLocal':
    '本地 AMD ARK/ASK/VCEK 链验证（{{product}}）——客户端提供的背书材料；无网关结论。',
  'trustStatus.evidence.gpuPlaceholder': '旧式占位 GPU 证明材料——引擎须发布 nvattest 信封。',
  'trustStatus.evidence.gpuVerdictPass':
    'GPU 远程证明已通过网关策略（结论：通过）——客户端本地验证待完成（RB-02）。',
  'trustStatus.evidence.gpuVerdictFailed': 'GPU 远程证明结论未通过。',
  'trustStatus.evidence.gpuNotApplicable': '此角色无 GPU（仅 CPU 的网关平台远程证明）。',
  'trustStatus.evidence.gpuAsserted': '{{facts}} · 由网关声明（本地 GPU 验证待完成）。',
  'trustStatus.evidence.gpuGatewayVerified':
    '网关已验证 NVIDIA CC 远程证明——客户端本地验证待完成（RB-02）。',
  'trustStatus.evidence.gpuPolicyFailed': 'GPU 机密远程证明未通过策略。',
  'trustStatus.evidence.bindingParsed':
    '此密钥周期的密钥已绑定到客户端解析的证明报告字段（证明报告的密码学验证仍待完成——RB-02）。',
  'trustStatus.evidence.ccModeOn': 'CC 模式已开启',
  'trustStatus.evidence.nvattestOnGateway': '网关已验证 nvattest + RIM',
  'trustStatus.algorithm.cpuProductionSnp': 'SEV-SNP 报告 — AMD ARK/ASK/VCEK 证书链（正式环境）',
  'trustStatus.algorithm.cpuProductionTdx': 'TDX 证明报告 — Intel PCS/PCK 证书链（正式环境）',
  'trustStatus.algorithm.cpuMockSnp': 'SEV-SNP 报告 — HMAC-SHA256（开发模拟）',
  'trustStatus.algorithm.cpuMockTdx': 'TDX 证明报告 — HMAC-SHA256（开发模拟）',
  'trustStatus.algorithm.cpuLocalSnp': 'SEV-SNP 报告 — AMD ARK/ASK/VCEK 证书链（本机验证）',
  'trustStatus.algorithm.cpuAssertedSnp': 'AMD SEV-SNP — 网关声明的证明报告',
  'trustStatus.algorithm.cpuAssertedTdx': 'Intel TDX — 网关声明的证明报告',
  'trustStatus.algorithm.gpuGatewayPlatform': 'GPU 机密计算 — 不适用（网关平台）',
  'trustStatus.algorithm.gpuMock': 'GPU 机密计算 — 模拟证据（开发环境）',
  'trustStatus.algorithm.gpuSignature': 'GPU 机密计算 — 证据签名',
  'trustStatus.algorithm.gpuNotApplicable': 'NVIDIA Confidential Compute — 不适用',
  'trustStatus.algorithm.bindingMockSnp':
    'SEV-SNP 开发用证明报告 — 密钥周期的密钥列于 HMAC-SHA256 签名声明中',
  'trustStatus.algorithm.bindingMockTdx':
    'TDX 开发用证明报告 — 密钥周期的密钥列于 HMAC-SHA256 签名声明中',
};
