export const search = {
  'search.webDemoTitle': 'Web search in the web app',
  'search.webDemoBody':
    'The web app searches through the Quorvel gateway. Your own search endpoints need the desktop app.',
  'search.hostedWebIntro':
    'Web search runs on the Quorvel gateway. Choose the default depth for new chats; each chat can change it in the composer.',
  'search.hostedWebEndpointsIntro': 'Search endpoints are managed by the gateway in the web app.',
  'search.overviewTitle': 'Web search',
  'search.overviewIntro':
    'Decide where web searches run and how deep they go. Sources are attached before the reply and shown as numbered citations.',
  'search.executionMode': 'Where searches run',
  'search.modeOff': 'Off',
  'search.modeClient': 'On this device (your endpoint)',
  'search.modeServer': 'On the Quorvel gateway',
  'search.localModeClientOnly':
    'Local inference can only search from this device. Set up an endpoint under Endpoints.',
  'search.localSetupTitle': 'Set up web search for local chat',
  'search.localSetupBody':
    'Local chat searches from this device. Add a search API URL and key to turn it on.',
  'search.localSetupOpenEndpoints': 'Set up endpoint',
  'search.defaultNewThreads': 'Default for new chats',
  'search.defaultNewThreadsHint':
    'Each chat can turn search on or off and change the depth in the composer.',
  'search.expExpert': 'Standard — search snippets, fast',
  'search.expResearch': 'Research — reads full pages, slower',
  'search.expResearchUnavailable': '(Unavailable — see server /api/config tier.)',
  'search.expResearchUnavailableLocal': '(Unavailable in Local mode.)',
  'search.applyExpert': 'Use Standard defaults',
  'search.decideToSearch': 'Let the model decide when to search',
  'search.decideToSearchHint':
    'Skips the search for greetings and other messages that do not need fresh sources.',
  'search.piiNotice':
    'Search terms leave your device. Quorvel removes obvious personal data first, on a best-effort basis, without any compliance guarantee.',
  'search.queriesPreviewTitle': 'Review search terms',
  'search.queriesPreviewBody':
    'These terms will be sent to the search service. Run them, skip the search, or edit your message.',
  'search.queriesPreviewTier': 'Depth: {{tier}}',
  'search.queriesPreviewProceed': 'Search',
  'search.queriesPreviewSkip': 'Skip search',
  'search.queriesPreviewEdit': 'Edit message',
  'search.previewSearchQueriesBeforeRun': 'Review search terms before searching',
  'search.previewSearchQueriesBeforeRunHint':
    'Shows the prepared terms and waits for your go-ahead before anything is sent.',
  'search.rawPromptConsent': 'If search term preparation fails',
  'search.rawPromptConsentAsk': 'Ask me',
  'search.rawPromptConsentAllow': 'Search with a redacted copy of my message',
  'search.rawPromptConsentDeny': 'Skip the search',
  'search.rawConsentTitle': 'Allow fallback web search?',
  'search.rawConsentBody':
    'Task-model query prep failed. Allow sending a PII-redacted copy of your message to {{endpoint}} as the search query?',
  'search.rawConsentReasonTimeout': 'Task model did not finish within {{seconds}} seconds.',
  'search.rawConsentReasonJsonParse': "The task model's answer could not be read.",
  'search.rawConsentReasonJsonEmpty': 'The task model returned no search terms.',
  'search.rawConsentReasonAborted': 'Preparation was stopped.',
  'search.rawConsentReasonUpstream': '{{detail}}',
  'search.rawConsentReasonUnconfigured': 'No task model is configured for search prep.',
  'search.rawConsentReasonEmptyMessage': 'The message is empty.',
  'search.rawConsentReasonOther': 'Prep failed: {{reason}}',
  'search.rawConsentOnce': 'Allow once',
  'search.rawConsentAlways': 'Always allow',
  'search.rawConsentDeny': "Don't search",
  'search.cacheMinutes': 'Cache results (minutes)',
  'search.rateLimit': 'Rate limit / min',
  'search.serverModeHint': "The gateway runs the search and applies your plan's limits.",
  'search.save': 'Save search settings',
  'search.reset': 'Reset to defaults',
  'search.saved': 'Saved',
  'search.resetDone': 'Defaults restored',
  'search.endpointsTitle': 'Search endpoints',
  'search.endpointsIntro':
    'Client mode: POST JSON or GET URL templates with {{query}}, {{apiKey}}, and optional {{extra}} (URL-encoded for GET). Server mode: POST JSON with a string query field.',
  'search.providerDefaults': 'Provider preset',
  'search.clientSearch': 'Search from this device',
  'search.clientSearchEnterpriseHint':
    'Enterprise builds can also reach search services on your LAN.',
  'search.clientUrlBlockedLan':
    'That host is on your LAN. Consumer Quorvel allows localhost only. Use 127.0.0.1, or an enterprise build for 10.x / 192.168.x.',
  'search.clientUrlEmpty': 'Enter the search URL.',
  'search.clientUrlInvalid':
    'Enter a valid http(s) URL or a same-origin path such as /api/brave-search.',
  'search.testClient': 'Test search',
  'search.testClientBusy': 'Testing…',
  'search.testClientOk': 'Search returned {{count}} result(s).',
  'search.testClientFail': 'Search test failed: {{error}}',
  'search.httpMethod': 'HTTP method',
  'search.httpPost': 'POST (JSON body)',
  'search.httpGet': 'GET (URL template)',
  'search.clientUrl': 'Search URL',
  'search.clientUrlPlaceholder':
    'https://api.search.brave.com/res/v1/web/search?q={{query}}&count=10&safesearch=moderate',
  'search.bodyTemplate':
    'JSON body template (POST only; {{query}}, {{apiKey}}, {{extra}} in strings)',
  'search.extraHeaders': 'Extra headers (JSON; optional {{apiKey}}, {{extra}})',
  'search.extraField': 'Extra (optional {{extra}} in URL or JSON)',
  'search.apiKey': 'Search API key (merged as {{apiKey}}; stored on this device only)',
  'search.serverOrchestration': 'Gateway search service',
  'search.serverOrchestratorPlaceholder': 'Search service URL (leave empty for the default)',
  'search.serverAuthPlaceholder': 'Authorization header (optional)',
  'search.dismissFailureAlert': 'Dismiss search notice',
  'search.researchDowngradedTitle': 'Research switched to Standard search',
  'search.researchUnavailableTitle': 'Research unavailable',
  'search.researchUnavailablePro':
    'Research mode is included with Pro. Upgrade to Pro to use full-page research search.',
  'search.researchUnavailableQuota':
    'You have reached your Research quota. Buy a Research pack in Settings or try again later.',
  'search.researchUnavailableLocal':
    'Research search is not available in Local mode. Use Standard search, or switch to Confidential for Research.',
  'search.researchNoSourcesTitle': 'Research found no sources',
  'search.researchNoSourcesBody':
    'No pages could be used for this question. The assistant will answer without web sources.',
  'search.preset.custom.label': 'Custom',
  'search.preset.custom.desc': 'Your own search API: set the URL, method and templates yourself.',
  'search.preset.brave_dev_proxy.label': 'Brave (development proxy)',
  'search.preset.brave_dev_proxy.desc':
    'Brave Search through the same-origin development proxy at /api/brave-search.',
  'search.preset.brave.label': 'Brave Search',
  'search.preset.brave.desc':
    'Brave Search API called directly from this device with your API key.',
  'search.researchPageFetch.allFailedTitle': 'Research pages could not be fetched',
  'search.researchPageFetch.allFailedBody':
    'Your device could not load full pages from search results (network, CORS, or regional blocking). No web context was injected.',
  'search.researchPageFetch.allFailedDowngradeTitle': 'Research using search snippets only',
  'search.researchPageFetch.allFailedDowngradeBody':
    'Full pages could not be fetched on your device. The assistant will use search snippets instead of full page text.',
  'search.researchPageFetch.partialFailedTitle': '{{count}} research page(s) could not be fetched',
  'search.researchPageFetch.partialFailedBody':
    'Some result pages failed to load on your device. Remaining pages and snippets were injected.',
} as const;
