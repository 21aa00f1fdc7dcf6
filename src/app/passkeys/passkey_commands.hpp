// The desktop passkey commands. This build has no platform passkey ceremony, so both
// commands fail with the fixed code "webauthn_macos_unavailable" once their `optionsJson`
// argument has been read (a missing argument is the dispatcher's own error). The options
// are dropped unread; nothing is stored and no window is shown. No state, no lock: safe
// from any thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"

namespace quorvel::passkeys {

inline constexpr std::string_view kPasskeyUnavailable = "webauthn_macos_unavailable";

// `desktop_passkey_start_registration` with the gateway's creation options.
Result<nlohmann::ordered_json> desktop_passkey_start_registration(const nlohmann::ordered_json& options_json);
// `desktop_passkey_start_authentication` with the gateway's request options.
Result<nlohmann::ordered_json> desktop_passkey_start_authentication(const nlohmann::ordered_json& options_json);

}  // namespace quorvel::passkeys
