// The TLS key-ceremony manifest's signature check. It uses the same pinned key as the edge
// manifest but decodes it with its own steps, keeps white space inside the signature text
// (only its ends are trimmed), and words its failures as the signature library does.
#include <openssl/bn.h>

#include <algorithm>
#include <array>

#include "ed25519_verify.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/manifest.hpp"

namespace zentora_attest {
namespace {

quorvel::Error manifest_error(std::string_view message) { return make_attest_error(AttestErrorKind::Manifest, message); }

// Little-endian bytes as a number.
detail::UniqueBn bn_from_le(std::array<std::uint8_t, 32> bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return detail::UniqueBn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// True when the 32 bytes are a compressed Edwards point: x² = (y² − 1) / (d·y² + 1) has a
// root modulo p = 2²⁵⁵ − 19 (y is read without its top bit, which gives the sign of x).
bool decompresses(std::array<std::uint8_t, 32> encoded) {
  encoded[31] &= 0x7F;
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  detail::UniqueBn p(BN_new()), d(BN_new()), y(bn_from_le(encoded)), y2(BN_new()), u(BN_new()), v(BN_new()),
      ratio(BN_new()), exponent(BN_new()), legendre(BN_new()), n121666(BN_new());
  if (!ctx || !p || !d || !y || !y2 || !u || !v || !ratio || !exponent || !legendre || !n121666) return false;
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  // d = −121665 / 121666 (mod p)
  BN_set_word(n121666.get(), 121666);
  BN_mod_inverse(d.get(), n121666.get(), p.get(), ctx.get());
  BN_mul_word(d.get(), 121665);
  BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());

  BN_nnmod(y.get(), y.get(), p.get(), ctx.get());
  BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get());
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get())) return false;
  BN_mod_mul(ratio.get(), u.get(), v.get(), p.get(), ctx.get());
  if (BN_is_zero(ratio.get())) return true;
  // Euler's criterion: a square has ratio^((p − 1) / 2) = 1.
  BN_sub(exponent.get(), p.get(), BN_value_one());
  BN_rshift1(exponent.get(), exponent.get());
  BN_mod_exp(legendre.get(), ratio.get(), exponent.get(), p.get(), ctx.get());
  return BN_is_one(legendre.get());
}

// The order of the group, little-endian: S must lie below it.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool canonical_scalar(const std::uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kGroupOrder[static_cast<std::size_t>(i)]) return s[i] < kGroupOrder[static_cast<std::size_t>(i)];
  }
  return false;
}

quorvel::Result<std::array<std::uint8_t, 32>> ceremony_key(std::string_view pinned_hex) {
  auto bytes = detail::decode_hex_digits(pinned_hex);
  if (!bytes) return manifest_error("pinned pubkey: " + bytes.error_message());
  if (bytes->size() != 32) return manifest_error("pinned pubkey length");
  std::array<std::uint8_t, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (!decompresses(key)) return manifest_error("pubkey: signature error: Cannot decompress Edwards point");
  return key;
}

}  // namespace

quorvel::Status verify_ceremony_signature(std::string_view bytes, std::string_view signature_text,
                                          const ManifestContext& ctx) {
  auto key = ceremony_key(ctx.pinned_key_hex);
  if (!key) return key.error();
  // Only the ends are trimmed: a space or line break between the digits is a bad character.
  auto signature = detail::decode_hex_digits(detail::trim_unicode_space(signature_text));
  if (!signature) return manifest_error("ceremony sig hex: " + signature.error_message());
  if (signature->size() != 64) return manifest_error("ceremony sig: signature error");
  if (!canonical_scalar(signature->data() + 32)) {
    return manifest_error("ceremony signature: signature error: Cannot use scalar with high-bit set");
  }
  if (!detail::ed25519_verifies(*key, *signature, bytes)) {
    return manifest_error("ceremony signature: signature error: Verification equation was not satisfied");
  }
  return {};
}

}  // namespace zentora_attest
