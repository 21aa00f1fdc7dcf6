// Account services the development gateway does not offer, answered the way a gateway
// without them answers, so the page shows its "not available" paths: the content guard.
// Billing, attested API keys and agent teams have their own modules, the update manifest is
// in releases.js.
export function register(router) {
  router.get('/api/guard/config', () => ({ guardConfigured: false }));
}
