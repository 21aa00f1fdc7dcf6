// Account services the development gateway does not offer, answered the way a gateway
// without them answers. The content guard (guard.js), billing, attested API keys and agent
// teams have their own modules, the update manifest is in releases.js.
export function register() {}
