// The first screen's script holds what draws the first screen; what a later moment needs loads
// after it. This builds the page as `vite build` does (in a process of its own) and fails when a
// static import pulls one of the later parts into the first screen's script.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

interface FirstScreenScript {
  bytes: number;
  modules: { id: string; bytes: number }[];
}

let script: FirstScreenScript;

beforeAll(async () => {
  // Run asynchronously: a build that blocks the test's worker keeps it from answering the runner.
  const { stdout } = await promisify(execFile)(
    process.execPath,
    [path.join(webDir, 'scripts/first-screen-script.mjs')],
    // Built as the product is: the test runner's own NODE_ENV would pull in React's development
    // builds and the page's development-only code.
    {
      cwd: webDir,
      encoding: 'utf8',
      maxBuffer: 64 * 1024 * 1024,
      env: { ...process.env, NODE_ENV: 'production' },
    },
  );
  script = JSON.parse(stdout) as FirstScreenScript;
}, 300_000);

// Each later part, as the module ids (relative to web/) that make it up. The few small modules
// of a folder that the first screen does use are named as exceptions.
const laterParts: [string, RegExp][] = [
  [
    'the turn runner and its steps',
    /^src\/chat\/turn\/(?!(sendPathOnFirstUse|confidentialEngine)\.ts$)/,
  ],
  ['the content guard', /^src\/chat\/guard\//],
  [
    "the chat's later operations (a send's environment, reply actions, rename and delete)",
    /^src\/chat\/ops\/(?!(chatPorts|chatOperationsOnFirstUse)\.ts$)/,
  ],
  ['the sign-in resume', /^src\/chat\/loginSendStash\.ts$/],
  [
    "the composer's derived notices (setup guidance, thread quality)",
    /^src\/chat\/(hostedSetupGuidance|ChatNoticesSync)\.tsx?$/,
  ],
  [
    "a reply's display text, trust record and a turn's progress chips",
    /^src\/chat\/(replyDisplay|replyTrust|progress\/TurnProgressChips)\.tsx?$/,
  ],
  ["the composer's mounted controls", /^src\/chat\/composer\/composerMounts\.tsx$/],
  [
    "the composer's slash commands",
    /^src\/chat\/composer\/(slashCommands\.ts|SlashCommandList\.tsx)$/,
  ],
  [
    'the drawn messages',
    /^src\/chat\/messages\/(WindowedMessages|MessageItem|QueueEditor|transcriptMessages)\.tsx$/,
  ],
  [
    'markdown rendering of replies',
    /^src\/kit\/markdown\/(?!SafeMarkdown\.tsx$)|node_modules\/(react-markdown|katex|highlight\.js|lowlight|unified|remark-|rehype-)/,
  ],
  ['search', /^src\/search\/(?!searchPrompts\.ts$)/],
  // The sign-in return address is read at start (mcpOAuthAddress is the part of mcpOAuthCallback
  // that both it and the connectors use).
  ['connectors', /^src\/mcp\/(?!(mcpOAuthCallback|mcpOAuthAddress|mcpConfirmation)\.ts$)/],
  [
    'the vault',
    /^src\/vault\/(?!(composerAttachmentStore|acceptedAttachments|attachmentQueue)\.ts$)/,
  ],
  ['shared context', /^src\/sharedContext\/(?!sharedContextDialogOnFirstUse\.ts$)/],
  ['agent teams', /^src\/agents\/(?!agentTeamSuggest\.ts$)/],
  // The gateway's configuration address falls back to the chat API address the user set.
  ['settings', /^src\/settings\/(?!(localSettingStorage|chatApiAddress)\.ts$)/],
  ['skills', /^src\/skills\/(?!(chatSkillsAfterFirstScreen|skillDraftForm)\.ts$)/],
  ['help', /^src\/help\/(?!HelpSheetHost\.tsx$)/],
  ['the sign-in, account and billing pages', /^src\/(auth|billing)\/\w*Page\.tsx$/],
  // The log and its failure writer (a failed chat-list load at start is recorded).
  ['diagnostics', /^src\/diagnostics\/(?!(diagnosticsLog|failureLog)\.ts$)/],
  ['updates', /^src\/updates\//],
  ['scheduled tasks', /^src\/store\/(scheduled|Schedule|ActiveChatScheduleSync)/],
  ['the folder-refine reminder', /^src\/store\/CategoryRefineReminder\.tsx$/],
  [
    "the sidebar's menus, moves and gestures",
    /^src\/store\/(SidebarActions|SidebarMenus|usePointerGestures|folderMoves|folderChanges)\.tsx?$/,
  ],
  [
    "the queued questions' hosts",
    /^src\/(mcp\/mcpConfirmation\.ts|search\/searchPrompts\.ts|chat\/models\/visionQuestions\.ts|shell\/queuedPromptHostsLater\.tsx)$/,
  ],
  ['the hosted web chat store', /^src\/store\/webChatStore\.ts$/],
  ["the desktop store's rarer operations", /^src\/store\/desktopChatStoreLater\.ts$/],
  ["the hosted web's folders introduction", /^src\/store\/FoldersIntroCard\.tsx$/],
  ["the sidebar's search results", /^src\/store\/(SidebarSearchResults\.tsx|chatSearch\.ts)$/],
  ['Auto-organize', /^src\/store\/(AutoOrganizePanel\.tsx|autoOrganize\.ts|autoCategorize\.ts)$/],
  [
    'the trust checks, the seal gate and their failure texts',
    /^src\/trust\/(confidentialReadiness|engineTrustGate|engineTrustBundle|platformAttestation|platformTrust|trustChecks|trustFailureText)\.ts$/,
  ],
  [
    'the account client and the sign-in error texts',
    /^src\/(auth\/(authClient|registrationRules|signInPieces)|gateway\/authErrors)\.ts$/,
  ],
  ['the viewport sync of narrow layouts', /^src\/kit\/viewport\/visualViewportSync\.ts$/],
  [
    "the hosted web's checks and banner",
    /^src\/shell\/(hostedWeb\/(HostedWebChecks|CapabilityBanner|InAppBrowserBlockPage|capabilityProbe|useHostedWebCapability|ConfidentialModeCapabilityGuard)|WebDemoBanner)\.tsx?$/,
  ],
  [
    'the trust banner, the version arithmetic and file saving',
    /^src\/(trustScreens\/ConfidentialTrustBanner\.tsx|gateway\/clientVersionNumbers\.ts|shell\/fileSaving\.ts)$/,
  ],
  [
    "the trust checks' byte helpers and stored trust removals",
    /^src\/trust\/(trustBytes|storedTrustPruning)\.ts$/,
  ],
  [
    'passkey ceremonies, preview pass codes, the membership badge and the confidential settings card',
    /^src\/(auth\/passkeys\.ts|billing\/(MembershipBadge\.tsx|previewPassCode\.ts)|trustScreens\/ConfidentialSettings\w*\.tsx)$/,
  ],
  ['dialogs and sheets', /\/[A-Z]\w*(Dialog|Sheet)\.tsx$/],
  [
    'the sealed request and the crypto ports',
    /^src\/chat\/(kivChatRequest|kivEnvelope|hostedTaskModel|hostCryptoPort|wasmCryptoPort|envelopeSigner|canonicalJson|hostKivHttp)\.ts$/,
  ],
  [
    'the model lists, their catalog and the local model servers',
    /^src\/chat\/models\/(chatModels|chatModelChoice|modelCatalog|visionSupport|hostedModelCatalog|engineList)\.ts$|^src\/chat\/(local\/(?!useLocalInferencePolling\.ts$)|localModelProbe\.ts$)/,
  ],
  [
    'documents, storage and crypto libraries',
    /node_modules\/(pdfjs-dist|mammoth|dexie|@noble|qrcode|yaml|jszip)\//,
  ],
];

describe("the first screen's script", () => {
  it('holds the page: the chat state, the sidebar and the composer', () => {
    const ids = script.modules.map((m) => m.id);
    expect(ids).toEqual(
      expect.arrayContaining([
        'src/chat/ChatProvider.tsx',
        'src/store/FolderSidebar.tsx',
        'src/chat/composer/Composer.tsx',
      ]),
    );
  });

  // The React renderer, as the page builds it, plus 250 KB of everything else, uncompressed. The
  // script's own bytes include the bundler's glue, so this is the stricter reading.
  it('stays within the renderer and 250 KB besides', () => {
    const renderer = script.modules
      .filter((m) => /node_modules\/(react|react-dom|scheduler)\//.test(m.id))
      .reduce((sum, m) => sum + m.bytes, 0);
    expect(renderer).toBeGreaterThan(150 * 1024);
    expect(script.bytes - renderer).toBeLessThanOrEqual(250 * 1024);
  });

  it.each(laterParts)('leaves out %s', (_part, pattern) => {
    expect(script.modules.map((m) => m.id).filter((id) => pattern.test(id))).toEqual([]);
  });
});
