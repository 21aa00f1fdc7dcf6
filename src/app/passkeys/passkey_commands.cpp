/*
 * Answers both desktop passkey commands with one fixed error, so a caller can test for a single
 * code whatever options it sent.
 */
#include "app/passkeys/passkey_commands.hpp"

#include <string>

namespace quorvel::passkeys {

Result<nlohmann::ordered_json> desktop_passkey_start_registration(const nlohmann::ordered_json& /*options_json*/) {
  return make_error(std::string(kPasskeyUnavailable));
}

Result<nlohmann::ordered_json> desktop_passkey_start_authentication(const nlohmann::ordered_json& /*options_json*/) {
  return make_error(std::string(kPasskeyUnavailable));
}

}  // namespace quorvel::passkeys
