/*
 * Builds the single table of command bodies by passing it through the bind function of each area
 * in this build. An area whose macro is undefined or 0 drops out in the preprocessor, so its
 * function is declared but never called and needs no definition at link time.
 */
#include "app/commands/all_commands.hpp"

namespace quorvel::app {

// Each area's glue file defines one of these; the build defines QUORVEL_HAS_<AREA>_COMMANDS
// for the areas whose modules are part of it.
void bind_shell_commands(CommandBodies& bodies);
void bind_kiv_client_commands(CommandBodies& bodies);
void bind_attestation_commands(CommandBodies& bodies);
void bind_chat_store_commands(CommandBodies& bodies);
void bind_skill_commands(CommandBodies& bodies);
void bind_vault_commands(CommandBodies& bodies);
void bind_mcp_commands(CommandBodies& bodies);
void bind_search_commands(CommandBodies& bodies);

std::shared_ptr<const CommandBodies> make_command_bodies() {
  auto bodies = std::make_shared<CommandBodies>();
#if QUORVEL_HAS_SHELL_COMMANDS
  bind_shell_commands(*bodies);
#endif
#if QUORVEL_HAS_KIV_CLIENT_COMMANDS
  bind_kiv_client_commands(*bodies);
#endif
#if QUORVEL_HAS_ATTESTATION_COMMANDS
  bind_attestation_commands(*bodies);
#endif
#if QUORVEL_HAS_CHAT_STORE_COMMANDS
  bind_chat_store_commands(*bodies);
#endif
#if QUORVEL_HAS_SKILL_COMMANDS
  bind_skill_commands(*bodies);
#endif
#if QUORVEL_HAS_VAULT_COMMANDS
  bind_vault_commands(*bodies);
#endif
#if QUORVEL_HAS_MCP_COMMANDS
  bind_mcp_commands(*bodies);
#endif
#if QUORVEL_HAS_SEARCH_COMMANDS
  bind_search_commands(*bodies);
#endif
  // The table turns const on return, so binding has to be finished before this point.
  return bodies;
}

}  // namespace quorvel::app
