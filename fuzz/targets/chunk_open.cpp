// Sealing then opening one reply chunk. The input gives the sequence number, a byte to change
// and the plaintext: the sealed chunk must open to the plaintext under its own sequence number,
// and fail (the tag) once any one byte of it is changed or under another sequence number. The
// input's tail is also opened as a chunk text from the network, which must fail cleanly or open.
#include <array>

#include "fuzz_util.hpp"
#include "kiv/e2e/engine_side.hpp"
#include "kiv/e2e/reply.hpp"
#include "quorvel/codec.hpp"

namespace e2e = kiv::e2e;
namespace codec = quorvel::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  static const e2e::E2eKey key = [] {
    std::array<std::uint8_t, e2e::kKeyBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x42 + i);
    return e2e::E2eKey(std::span<const std::uint8_t, e2e::kKeyBytes>(bytes));
  }();
  static constexpr std::array<std::uint8_t, e2e::kIvBytes> kIv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::uint32_t seq = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
                            static_cast<std::uint32_t>(data[2]) << 8 | data[3];
  const std::size_t at = static_cast<std::size_t>(data[4]) << 8 | data[5];
  const std::uint8_t flip = data[6] == 0 ? 0x01 : data[6];
  const std::span<const std::uint8_t> plaintext(data + 7, size - 7);

  const std::string sealed = e2e::seal_stream_chunk(key, kIv, seq, plaintext);
  const auto opened = e2e::open_stream_chunk(key, kIv, seq, sealed);
  if (!opened) quorvel::fuzz::fail("a sealed chunk does not open: " + opened.error().display());
  if (!std::equal(opened->begin(), opened->end(), plaintext.begin(), plaintext.end())) {
    quorvel::fuzz::fail("a sealed chunk opens to other bytes");
  }
  if (e2e::open_stream_chunk(key, kIv, seq + 1, sealed)) quorvel::fuzz::fail("a chunk opens under another sequence number");

  auto raw = codec::base64url_decode(sealed);
  if (!raw) quorvel::fuzz::fail("a sealed chunk is not base64url");
  (*raw)[at % raw->size()] ^= flip;
  const auto changed = e2e::open_stream_chunk(key, kIv, seq, codec::base64url_encode(*raw));
  if (changed) quorvel::fuzz::fail("a chunk with byte " + std::to_string(at % raw->size()) + " changed still opens");
  if (changed.error().kind != e2e::E2eError::Kind::Crypto) {
    quorvel::fuzz::fail("a changed chunk fails as something other than the tag: " + changed.error().display());
  }

  (void)e2e::open_stream_chunk(key, kIv, seq, quorvel::fuzz::as_text(data + 4, size - 4));
  return 0;
}
