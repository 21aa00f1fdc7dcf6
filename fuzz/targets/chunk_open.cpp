// Opening one reply chunk with a fixed key and nonce: any sequence number and any
// ciphertext text from the network fails cleanly or opens.
#include <array>

#include "fuzz_util.hpp"
#include "kiv/e2e/reply.hpp"

namespace e2e = kiv::e2e;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const e2e::E2eKey key = [] {
    std::array<std::uint8_t, e2e::kKeyBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x42 + i);
    return e2e::E2eKey(std::span<const std::uint8_t, e2e::kKeyBytes>(bytes));
  }();
  static constexpr std::array<std::uint8_t, e2e::kIvBytes> kIv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::uint32_t seq = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
                            static_cast<std::uint32_t>(data[2]) << 8 | data[3];
  (void)e2e::open_stream_chunk(key, kIv, seq, quorvel::fuzz::as_text(data + 4, size - 4));
  return 0;
}
