// The envelope-signing seed: "kiv-envelope-signing-seed.hex" beside the executable, or (in
// development builds only) in the source tree's resources folder. The seed's value is never
// logged or put into an error text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"
#include "quorvel/secure_bytes.hpp"

namespace quorvel::app {

inline constexpr const char* kSigningSeedFileName = "kiv-envelope-signing-seed.hex";
inline constexpr const char* kInvalidSeedText = "KIV envelope signing seed must be 64 hex characters";

// Reads the seed file from `resource_dir`, then (only when that yields nothing) from
// `fallback_dir`. A missing, unreadable, non-UTF-8 or blank file counts as absent.
// Returns the text trimmed of Unicode white space at both ends. Never fails.
std::optional<std::string> load_envelope_signing_seed(const std::filesystem::path& resource_dir,
                                                      const std::optional<std::filesystem::path>& fallback_dir);

struct EnvelopeSigningKey {
  SecureBytes seed;                         // the 32-byte Ed25519 private seed
  std::array<std::uint8_t, 32> public_key;  // derived from it (RFC 8032)
};

// Exactly 64 ASCII hex digits after trimming -> the key; anything else fails with
// "KIV envelope signing seed must be 64 hex characters".
Result<EnvelopeSigningKey> load_envelope_signing_key(std::string_view seed_text);

// Trims white space in the Unicode sense from both ends of valid UTF-8 text (a byte-order
// mark is not white space). Returns nullopt when the text is not valid UTF-8.
std::optional<std::string> trim_unicode_whitespace(std::string_view text);

}  // namespace quorvel::app
