// The application's fixed configuration: identity, the main window, the page's content
// security policy, and the permission table of the platform's own commands.
#pragma once

#include <cstdint>

#include "quorvel/result.hpp"
#include "shell/app_context.hpp"

namespace quorvel::config {

inline constexpr const char* kProductName = "Quorvel";
inline constexpr const char* kVersion = "0.29.2";
inline constexpr const char* kIdentifier = "app.quorvel.desktop";
// Origin of the human-verification challenge service. The page loads its script and shows its
// frame from here; the policy allows exactly this origin for scripts and frames, nothing wider.
inline constexpr const char* kHumanVerificationOrigin = "https://challenges.cloudflare.com";

// The window's own icon: resources/icons/32x32.png as raw RGBA, rows top first (generated).
extern const std::uint8_t kWindowIconRgba[32 * 32 * 4];

// Builds the context around the embedded file table. Fails with a text when a fixed value
// does not parse (which stops the program before any window opens).
Result<shell::AppContext> app_context(shell::EmbeddedAssetTable assets);

// The version this build reports: kVersion, unless the build names another (a test build of
// a "newer" program for the in-place update test).
const char* version_text();

// The one capability's resolved permission table: 99 platform commands, window "main".
shell::ResolvedCommandAcl resolved_command_acl();

// The configured Content-Security-Policy (twelve directives), with the human-verification
// origin in script-src and frame-src.
const char* content_security_policy();

}  // namespace quorvel::config
