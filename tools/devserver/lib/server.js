// The local development gateway with its confidential engine, on 127.0.0.1 only.
//
//   const server = await startDevServer({ stateDir, port: 0 });
//   server.url  -> "http://127.0.0.1:PORT"  (also the apiBaseUrl it hands out; https with `tls`)
//   await server.close();
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { createPublicKey, createPrivateKey } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { createAccounts } from './accounts.js';
import { createEpochs } from './engine/epochs.js';
import { createEvidence } from './engine/evidence.js';
import { createKeys } from './engine/keys.js';
import { createLocalModels } from './engine/local-models.js';
import { ERROR_FAULTS, createFaultBoard } from './faults.js';
import { serveHostedPage } from './hosted-page.js';
import { HttpError, bearerToken, corsHeaders, fail, sendJson } from './http.js';
import { createRouter } from './router.js';
import { openStore } from './store.js';
import { createTokens } from './tokens.js';

import * as accountServices from './routes/account-services.js';
import * as guard from './routes/guard.js';
import * as localModelServers from './routes/local-model-servers.js';
import * as admin from './routes/admin.js';
import * as account from './routes/account.js';
import * as auth from './routes/auth.js';
import * as billing from './routes/billing.js';
import * as chat from './routes/chat.js';
import * as config from './routes/config.js';
import * as engines from './routes/engines.js';
import * as mcpCatalog from './routes/mcp-catalog.js';
import * as mfa from './routes/mfa.js';
import * as passkeys from './routes/passkeys.js';
import * as models from './routes/models.js';
import * as platform from './routes/platform.js';
import * as scheduledTasks from './routes/scheduled-tasks.js';
import * as search from './routes/search.js';
import * as agentTeams from './routes/agent-teams.js';
import * as metrics from './routes/metrics.js';
import * as skills from './routes/skills.js';
import * as releases from './routes/releases.js';
import * as zentoraKeys from './routes/zentora-keys.js';

/** The route modules, one per gateway area; a new area adds its module here. */
export const ROUTE_MODULES = [
  config,
  auth,
  mfa,
  passkeys,
  account,
  engines,
  platform,
  chat,
  models,
  scheduledTasks,
  mcpCatalog,
  search,
  agentTeams,
  metrics,
  skills,
  billing,
  zentoraKeys,
  accountServices,
  guard,
  localModelServers,
  releases,
  admin,
];

const HERE = dirname(fileURLToPath(import.meta.url));
export const DEVELOPMENT_TRUST = JSON.parse(readFileSync(join(HERE, '..', 'development-trust.json'), 'utf8'));
export const DEFAULT_KID = 'iwll-dqwnlixzo';

/** The 32-byte Ed25519 public key of a 64-hex-digit seed. */
export function publicKeyOfSeedHex(hex) {
  const pkcs8 = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), Buffer.from(hex.trim(), 'hex')]);
  const spki = createPublicKey(createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' })).export({ format: 'der', type: 'spki' });
  return new Uint8Array(spki.subarray(spki.length - 32));
}

const DEFAULT_MODELS = {
  taskModel: 'google/gemma-4-E4B-it',
  engineModels: [
    { id: 'quorvel-dev-chat', capabilities: ['completion', 'tools'] },
    { id: 'google/gemma-4-E4B-it', capabilities: ['completion'] },
  ],
};

/**
 * The models with a chat model the page gives no web tools: the page hands them to every model
 * whose name does not say "embedding", so this one's does, and the configuration names another
 * model as the embedding model so that the chat model picker still offers it. A send to it
 * runs the search before the request (query chips, consent, the orchestrator's stream).
 */
export const PRE_SEND_SEARCH_MODEL = 'quorvel-dev-embedding-chat';
function withPreSendSearchModel(models) {
  return {
    ...models,
    embedModel: 'quorvel-dev-embed',
    engineModels: [...models.engineModels, { id: PRE_SEND_SEARCH_MODEL, capabilities: ['completion'] }],
  };
}

/**
 * Starts the server. Options (all optional):
 *   port (0 = a free one), stateDir (persist accounts and tasks there; memory only without),
 *   users ([{username, password, email?, accountTier?}] created verified at start),
 *   clientPublicKey (32 bytes: envelope signatures must verify with it; without it they
 *     are not checked), kid (the accepted envelope key id; null accepts any),
 *   localModels (false, or a list of base URLs to forward to), frameDelayMs (pause between
 *   reply frames), accessTokenSeconds, now (clock), log (line sink),
 *   agentTeamsEnabled (the configuration offers agent teams), contentGuard (the configuration
 *   turns the content guard on and "/api/guard/*" answers), fetchAllowPrivate (the
 *   gateway's page fetch may reach loopback addresses on any port: tests serve pages there),
 *   metricsIngestEnabled (the configuration switches usage metrics on, aimed at this server),
 *   preSendSearchModel (the engine also offers a chat model the page gives no web tools, so
 *     a send to it searches before the request: PRE_SEND_SEARCH_MODEL),
 *   cannedPages ({url: {contentType?, body}}: pages the gateway's page fetch answers itself,
 *   without a name lookup or a connection, so a test can show a public page read offline).
 */
export async function startDevServer(options = {}) {
  const now = options.now ?? Date.now;
  const log = options.log ?? (() => {});
  const store = openStore({ stateDir: options.stateDir });
  const keys = createKeys(store.state.serverSeed, options.engineId ?? 'quorvel-dev-engine');
  const outbox = new Map();
  const accounts = createAccounts({ store, outbox, log });
  let baseUrl = '';

  const ctx = {
    now,
    log,
    store,
    keys,
    outbox,
    accounts,
    tokens: createTokens({ key: keys.tokenKey, now, accessTokenSeconds: options.accessTokenSeconds }),
    faults: createFaultBoard(),
    epochs: createEpochs({ keys, now, overlapMs: options.epochOverlapMs ?? 0 }),
    models: options.preSendSearchModel === true
      ? withPreSendSearchModel(options.models ?? DEFAULT_MODELS)
      : (options.models ?? DEFAULT_MODELS),
    localModels: createLocalModels({ bases: options.localModels ?? false, now }),
    envelope: {
      kid: options.kid === undefined ? DEFAULT_KID : options.kid,
      clientPublicKey: options.clientPublicKey ?? null,
    },
    frameDelayMs: options.frameDelayMs ?? 0,
    fetchAllowPrivate: options.fetchAllowPrivate === true,
    cannedPages: new Map(Object.entries(options.cannedPages ?? {})),
    agentTeamsEnabled: options.agentTeamsEnabled === true,
    metricsIngestEnabled: options.metricsIngestEnabled === true,
    contentGuard: options.contentGuard === true,
    guardLog: [],
    releasesDir: options.releasesDir,
    // A built page folder served on the gateway's own origin (set it later when the page is
    // built for this server's address): see lib/hosted-page.js.
    pageDir: options.pageDir ?? null,
    // The address clients are told to use (sign-in answers, evidence links): this server's own,
    // unless a relay in front of it (a test's tampering proxy) sets `publicBase`.
    publicBase: null,
    publicBaseUrl: () => ctx.publicBase ?? baseUrl,
    /** The signed-in user of a request, or a 401 "unauthorized". */
    requireUser(req) {
      const userId = ctx.tokens.verifyAccess(bearerToken(req));
      const user = userId ? accounts.byId(userId) : null;
      if (!user) fail(401, 'unauthorized');
      return user;
    },
  };
  ctx.evidence = createEvidence({ keys, epochs: ctx.epochs, trust: options.trust ?? DEVELOPMENT_TRUST, now, publicBaseUrl: ctx.publicBaseUrl });

  for (const user of options.users ?? []) {
    if (!accounts.byIdentifier(user.username)) accounts.create({ ...user, verified: true });
  }

  const router = createRouter();
  for (const module of ROUTE_MODULES) module.register(router, ctx);

  const handle = async (req, res) => {
    const cors = corsHeaders(req);
    for (const [k, v] of Object.entries(cors)) res.setHeader(k, v);
    if (req.method === 'OPTIONS') {
      res.writeHead(204).end();
      return;
    }
    const url = new URL(req.url, baseUrl);
    try {
      const found = router.match(req.method, url.pathname);
      if (!found && serveHostedPage(ctx.pageDir, req, res, url.pathname)) return;
      if (!found) fail(404, 'not_found');
      if (found.methodNotAllowed) fail(405, 'method_not_allowed');
      let fault;
      try {
        fault = ctx.faults.take(req, url);
      } catch (err) {
        fail(400, 'invalid_request', { message: err.message });
      }
      // An error fault answers in place of the route.
      if (fault && ERROR_FAULTS[fault.name]) {
        const [status, body] = ERROR_FAULTS[fault.name];
        fail(status, body.error, body);
      }
      const value = await found.handler(req, res, { params: found.params, url, fault });
      if (value !== undefined && !res.headersSent) sendJson(res, 200, value);
    } catch (err) {
      if (res.headersSent) {
        log(`${req.method} ${url.pathname}: ${err.message}`);
        res.destroy();
        return;
      }
      if (err instanceof HttpError) sendJson(res, err.status, err.body);
      else {
        log(`${req.method} ${url.pathname}: ${err.stack ?? err}`);
        sendJson(res, 500, { error: 'internal_error' });
      }
    }
  };
  // With `tls` ({cert, key}, PEM texts) the server speaks https, for clients that refuse
  // anything else (the in-app updater, the release manifest).
  const server = options.tls ? createTlsServer({ cert: options.tls.cert, key: options.tls.key }, handle) : createServer(handle);

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, '127.0.0.1', resolve);
  });
  baseUrl = `${options.tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;

  return {
    url: baseUrl,
    ctx,
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
