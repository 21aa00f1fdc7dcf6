// The build's settings the page reads as `window.__QUORVEL_HOST_SETTINGS__` (set before any page
// script runs): the gateway base and the trust switches of this build.
//
// The gateway base is the built-in one; builds with QUORVEL_RELEASE off take the
// environment variable QUORVEL_API_BASE instead when it is set (how `make run` points a
// development build at the local development server or at another gateway). A release
// build ignores the environment and carries no development trust switch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::app {

struct PageSettings {
  std::string api_base;
  bool release = true;
  bool require_local_quote = true;
  // Empty: no development mock quote is valid.
  std::string development_mock_quote_key;
  std::string platform_binaries_key_hex;
  // Where secrets (sign-in tokens, MCP sign-ins, search keys) are kept this run: "keyring" (the
  // desktop's Secret Service), "files" (files readable only by the user, because no keyring
  // answered at start), or empty for a build that keeps none. The page says which in its
  // settings and diagnostics.
  std::string secret_storage;
};

// This build's settings, with `environment_api_base` (the value of QUORVEL_API_BASE, if any)
// applied where the build allows it.
PageSettings page_settings(std::optional<std::string_view> environment_api_base);

// The settings as the JSON object the page reads:
// {"apiBase","release","requireLocalQuote","developmentMockQuoteKey" (null when none),
//  "platformBinariesKeyHex", "secretStorage" ("keyring", "files", or null when none),
//  "libraryProvenance" (the security libraries' build values for the
//  About panel, keyed VITE_QUORVEL_KIV_* / VITE_QUORVEL_BRANTEL_*)}.
std::string page_settings_json(const PageSettings& settings);

}  // namespace quorvel::app
