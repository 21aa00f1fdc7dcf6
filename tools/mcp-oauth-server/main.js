// Runs the test MCP server with OAuth on 127.0.0.1 and prints "listening on <origin>".
// Flags: --auth oauth|none|oauth-after-initialize, --mcp-path /mcp, --issuer-path /tenant,
// --no-hint, --access-token-seconds N, --port N (0 = a free one), --ask-client-tool,
// --exit-with-stdin.
import { startMcpOAuthServer } from './server.js';

const args = process.argv.slice(2);
function flag(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

const server = await startMcpOAuthServer({
  auth: flag('--auth', 'oauth'),
  mcpPath: flag('--mcp-path', '/mcp'),
  issuerPath: flag('--issuer-path', ''),
  hint: !args.includes('--no-hint'),
  accessTokenSeconds: Number(flag('--access-token-seconds', '60')),
  port: Number(flag('--port', '0')),
  askClientTool: args.includes('--ask-client-tool'),
});
console.log(`listening on ${server.origin}`);
const stop = () => server.close().finally(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (args.includes('--exit-with-stdin')) {
  process.stdin.on('end', stop);
  process.stdin.resume();
}
