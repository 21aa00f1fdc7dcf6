/*
 * Steps through the bytes one sequence at a time, with the lead byte fixing the length, and stops
 * at the start of the first sequence that is invalid or cut off.
 */
#include "kiv_client/http/utf8.hpp"

#include <cstdint>

namespace quorvel::kiv_client {
namespace {

// Bounds of the second byte after a given lead byte (Unicode Table 3-7).
bool second_byte_ok(std::uint8_t lead, std::uint8_t b) {
  // The raised minimums after E0 and F0 refuse overlong forms; the lowered maximums refuse
  // surrogates (ED) and values above U+10FFFF (F4).
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

Utf8Scan scan_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t need = sequence_length(lead);
    if (need == 0) return {i, 1};
    // Walk the continuation bytes that are present.
    std::size_t k = 1;
    for (; k < need; ++k) {
      // Bytes already present were checked first, so a trailing E0 80 is invalid with length 1,
      // not incomplete.
      if (i + k >= size) return {i, std::nullopt};  // incomplete at the very end
      const std::uint8_t b = data[i + k];
      const bool ok = (k == 1) ? second_byte_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
      // The offending byte is not counted, since it may start a sequence itself: E2 82 41 gives
      // length 2.
      if (!ok) return {i, k};
    }
    i += need;
  }
  return {size, std::nullopt};
}

}  // namespace quorvel::kiv_client
