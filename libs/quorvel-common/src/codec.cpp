/*
 * Converts bytes to and from base64, base64url and hex. Both base64 forms share one encoder and
 * one decoder, which take the alphabet or its reverse table and whether padding is used. Decoding
 * is strict: a foreign character, an impossible length or stray bits at the end give std::nullopt
 * rather than a partial result, so an accepted base64 text is exactly what the encoder would write
 * for those bytes.
 */
#include "quorvel/codec.hpp"

#include <array>

namespace quorvel::codec {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> data, const char* alphabet, bool pad) {
  const std::size_t full = data.size() / 3;
  const std::size_t rest = data.size() - full * 3;
  // Without padding, the tail has one character more than the bytes left: 1 byte gives 2 and 2
  // bytes give 3.
  const std::size_t tail = rest == 0 ? 0 : (pad ? 4 : rest + 1);
  std::string out(full * 4 + tail, '\0');
  char* o = out.data();
  const std::uint8_t* in = data.data();
  for (std::size_t i = 0; i < full; ++i, in += 3, o += 4) {
    // Three bytes form a 24-bit number that is cut into four 6-bit indices: "Man" is 0x4D616E,
    // giving 19, 22, 5, 46 and the text "TWFu".
    const std::uint32_t v = (in[0] << 16) | (in[1] << 8) | in[2];
    o[0] = alphabet[(v >> 18) & 63];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = alphabet[v & 63];
  }
  if (rest == 1) {
    // The second index holds two data bits and four zero bits: 0x4D alone gives "TQ".
    const std::uint32_t v = in[0] << 16;
    o[0] = alphabet[(v >> 18) & 63];
    o[1] = alphabet[(v >> 12) & 63];
    if (pad) o[2] = o[3] = '=';
  } else if (rest == 2) {
    const std::uint32_t v = (in[0] << 16) | (in[1] << 8);
    o[0] = alphabet[(v >> 18) & 63];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    if (pad) o[3] = '=';
  }
  return out;
}

std::array<std::int8_t, 256> reverse_table(const char* alphabet) {
  std::array<std::int8_t, 256> table{};
  // -1 marks a foreign character; 0 would not do, as it is the value of 'A'.
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

std::optional<Bytes> decode(std::string_view text, const std::array<std::int8_t, 256>& table, bool padded) {
  std::size_t len = text.size();
  if (padded) {
    if (len % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    // A third '=' is left in place and fails the table lookup, as it is in neither alphabet.
    while (pads < 2 && len > 0 && text[len - 1] == '=') {
      --len;
      ++pads;
    }
  }
  // A single leftover character carries 6 bits, too few for a byte.
  if (len % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(len * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < len; ++i) {
    // The cast keeps bytes above 127 from becoming negative indices.
    const std::int8_t v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Fewer than 8 bits wait between characters. For "TQ", 6 and then 12 bits are held; the top 8
    // give 0x4D and 4 remain. Older bits shifted out of acc are already written.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  // "TQ" leaves 0000 and passes; "TR" holds the same byte but leaves 0001 and is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // non-canonical tail
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) { return encode(data, kStd, true); }
std::string base64url_encode(std::span<const std::uint8_t> data) { return encode(data, kUrl, false); }

std::optional<Bytes> base64_decode(std::string_view text) {
  // Built on the first call; the language makes this initialisation safe between threads.
  static const auto table = reverse_table(kStd);
  return decode(text, table, true);
}

std::optional<Bytes> base64url_decode(std::string_view text) {
  static const auto table = reverse_table(kUrl);
  return decode(text, table, false);
}

std::string hex_encode(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Takes upper and lower case, though hex_encode writes lower case only. Empty text gives an empty
// result.
std::optional<Bytes> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

}  // namespace quorvel::codec
