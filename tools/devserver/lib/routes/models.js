// GET /v1/models: the hosted OpenAI-style model list (the engine's models).
export function register(router, ctx) {
  router.get('/v1/models', () => ({
    object: 'list',
    data: ctx.models.engineModels.map((m) => ({ id: m.id, object: 'model', quorvel_capabilities: m.capabilities })),
  }));
}
