// Glue of the shell's own commands: the token store, the diagnostics line, the external
// link opener and the two passkey commands.
#include <optional>
#include <utility>

#include "app/diagnostics/diagnostics_log.hpp"
#include "app/dispatcher/command_body.hpp"
#include "app/links/external_links.hpp"
#include "app/passkeys/passkey_commands.hpp"
#include "app/tokens/token_store.hpp"
#include "secret_store/secret_store.hpp"

namespace quorvel::app {
namespace {

// Turns a Status into a reply: a failure hands its error on, and a success becomes JSON null
// because these commands have no value to give back.
CommandResult null_or_error(const Status& status) {
  if (!status.ok()) return status.error();
  return Json(nullptr);
}

// The token leaves the host here, as the reply's JSON text.
CommandResult token_or_null(Result<std::optional<SecretString>> token) {
  // The failure test has to come first, since the optional inside the Result exists only on
  // success. A token that is not stored is a success with the reply null, so the page can tell it
  // from a store that could not be read.
  if (!token.ok()) return token.error();
  if (!token->has_value()) return Json(nullptr);
  return Json((*token)->reveal());
}

// Built afresh for each token command from the app's current paths. The same folder goes to the
// storage and to the secret store, so both always refer to one data folder.
tokens::TokenStorage token_storage(const CommandCall& call) {
  const auto& app_data_dir = call.app().paths().app_data_dir;
  return tokens::TokenStorage{app_data_dir, secret_store::app_secret_store(app_data_dir)};
}

}  // namespace

// The names bound here and the keys given to call.text and call.json must match the catalogue rows
// letter for letter, because arguments are read under the catalogue's keys.
void bind_shell_commands(CommandBodies& bodies) {
  bodies.bind("auth_get_access_token", [](CommandCall& call) -> CommandResult {
    // Access and refresh commands differ in the state type they ask for, AuthTokenState here and
    // AuthRefreshTokenState further down, while the storage is built the same way for both. Mixing
    // the types would make one token's command work on the other's state.
    return token_or_null(tokens::auth_get_access_token(call.state<tokens::AuthTokenState>(), token_storage(call)));
  });
  bodies.bind("auth_set_access_token", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        tokens::auth_set_access_token(call.state<tokens::AuthTokenState>(), token_storage(call), call.text("token")));
  });
  bodies.bind("auth_clear_access_token", [](CommandCall& call) -> CommandResult {
    return null_or_error(tokens::auth_clear_access_token(call.state<tokens::AuthTokenState>(), token_storage(call)));
  });
  bodies.bind("auth_get_refresh_token", [](CommandCall& call) -> CommandResult {
    return token_or_null(
        tokens::auth_get_refresh_token(call.state<tokens::AuthRefreshTokenState>(), token_storage(call)));
  });
  bodies.bind("auth_set_refresh_token", [](CommandCall& call) -> CommandResult {
    return null_or_error(tokens::auth_set_refresh_token(call.state<tokens::AuthRefreshTokenState>(),
                                                        token_storage(call), call.text("token")));
  });
  bodies.bind("auth_clear_refresh_token", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        tokens::auth_clear_refresh_token(call.state<tokens::AuthRefreshTokenState>(), token_storage(call)));
  });
  bodies.bind("desktop_append_diagnostics_line", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        diagnostics::desktop_append_diagnostics_line(call.app().paths().app_data_dir, call.text("line")));
  });
  bodies.bind("desktop_open_external_http_url", [](CommandCall& call) -> CommandResult {
    return null_or_error(links::desktop_open_external_http_url(call.text("url")));
  });
  bodies.bind("desktop_passkey_start_registration", [](CommandCall& call) -> CommandResult {
    // The passkey result is already a reply, so it is returned as it is. The catalogue lists both
    // passkey commands as async, unlike the other commands bound here.
    return passkeys::desktop_passkey_start_registration(call.json("optionsJson"));
  });
  bodies.bind("desktop_passkey_start_authentication", [](CommandCall& call) -> CommandResult {
    return passkeys::desktop_passkey_start_authentication(call.json("optionsJson"));
  });
}

}  // namespace quorvel::app
