// The one base64 / base64url / hex codec of the project.
// Decoders are strict: they return std::nullopt on any character outside the alphabet,
// on a wrong length, on missing or stray padding, and on non-zero trailing bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::codec {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet with '=' padding (RFC 4648 section 4).
std::string base64_encode(std::span<const std::uint8_t> data);
std::optional<Bytes> base64_decode(std::string_view text);

// URL-safe alphabet without padding (RFC 4648 section 5). The decoder refuses padding.
std::string base64url_encode(std::span<const std::uint8_t> data);
std::optional<Bytes> base64url_decode(std::string_view text);

// Lower-case hex; the decoder takes either case and refuses odd lengths.
std::string hex_encode(std::span<const std::uint8_t> data);
std::optional<Bytes> hex_decode(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quorvel::codec
