// GET /api/config: the server's public configuration, valid without sign-in.
export function register(router, ctx) {
  router.get('/api/config', () => ({
    chatHistoryTtlDays: 7,
    taskModel: ctx.models.taskModel,
    ...(ctx.models.embedModel ? { embedModel: ctx.models.embedModel } : {}),
    deploymentRegion: 'global',
    expertSearchAllowed: true,
    researchSearchAllowed: true,
    agentTeamsEnabled: ctx.agentTeamsEnabled === true,
    metricsIngestEnabled: ctx.metricsIngestEnabled === true,
    ...(ctx.metricsIngestEnabled === true ? { metricsIngestUrl: `${ctx.publicBaseUrl()}/api/metrics/query` } : {}),
    chatGatewayEnforced: true,
    arbelloEnabled: true,
    ...(ctx.contentGuard === true
      ? { cnContentGuardEnabled: true, guardConfigured: true, chatGatewayEnforced: false }
      : {}),
  }));
}
