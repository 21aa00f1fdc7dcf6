// Hybrid key encapsulation.
#include "kiv/transport/hybrid.hpp"

#include <cstring>

#include "x25519_internal.hpp"

namespace kiv::transport {

X25519Public HybridKeypair::x25519_public() const { return x25519_.public_key(); }

// Builds the client share as the ML-KEM encapsulation key followed by the X25519 public key, the
// order hybrid_encapsulate_to_share splits it in. The key pair is taken by value so that its
// decapsulation key can be moved into the result.
HybridKeypair HybridKeypair::from_parts(mlkem768::KeyPair mlkem, const X25519Secret& x25519_secret) {
  X25519PrivateKey x25519 = X25519PrivateKey::from_secret(x25519_secret);
  ClientShare share{};
  std::memcpy(share.data(), mlkem.encapsulation_key.data(), mlkem768::kEncapsulationKeyBytes);
  std::memcpy(share.data() + mlkem768::kEncapsulationKeyBytes, x25519.public_key().data(), kX25519Bytes);
  return HybridKeypair(share, std::move(mlkem.decapsulation_key), std::move(x25519));
}

HybridKeypair generate_hybrid_keypair() {
  X25519Secret secret = generate_x25519_secret();
  return HybridKeypair::from_parts(mlkem768::keygen(), secret);  // the working copy wipes itself
}

// Splits a server share into the ML-KEM ciphertext, the first 1088 bytes, and the X25519 public
// value after it. The length must match exactly; the contents are not examined here.
quorvel::Expected<HybridCiphertext, TransportError> parse_hybrid_ciphertext(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kServerShareBytes) {
    return quorvel::unexpected(TransportError::invalid_share_length(kServerShareBytes, bytes.size()));
  }
  HybridCiphertext out;
  std::memcpy(out.mlkem_ciphertext.data(), bytes.data(), mlkem768::kCiphertextBytes);
  std::memcpy(out.x25519_public.data(), bytes.data() + mlkem768::kCiphertextBytes, kX25519Bytes);
  return out;
}

quorvel::Expected<HybridSecret, TransportError> hybrid_decapsulate(const HybridKeypair& keypair,
                                                                   std::span<const std::uint8_t> server_share) {
  auto parsed = parse_hybrid_ciphertext(server_share);
  if (!parsed) return quorvel::unexpected(parsed.error());
  // A corrupted ciphertext does not fail at this step: implicit rejection yields an unrelated
  // secret, and the mismatch shows only when the secrets are used. The errors returned here come
  // from a wrong length or a failed X25519 agreement.
  const mlkem768::SharedSecret ss_mlkem = mlkem768::decapsulate(keypair.mlkem_decapsulation_key(), parsed->mlkem_ciphertext);
  auto ss_x25519 = keypair.x25519_agree(parsed->x25519_public);
  if (!ss_x25519) return quorvel::unexpected(ss_x25519.error());
  return combine_shared_secrets(ss_mlkem.span(), ss_x25519->span());
}

// Plain concatenation without hashing, 64 bytes in all. Just the first 32 bytes of each input are
// used, and a shorter input aborts the process. Order matters: both sides pass the ML-KEM secret
// first, and swapping it on one side would give different results.
HybridSecret combine_shared_secrets(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  if (first.size() < 32 || second.size() < 32) detail::fatal("combine_shared_secrets: input shorter than 32 bytes");
  HybridSecret out;
  std::memcpy(out.data(), first.data(), 32);
  std::memcpy(out.data() + 32, second.data(), 32);
  return out;
}

quorvel::Expected<mlkem768::EncapsulationKey, TransportError> parse_mlkem_encapsulation_key(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() != mlkem768::kEncapsulationKeyBytes) {
    return quorvel::unexpected(TransportError::invalid_share_length(mlkem768::kEncapsulationKeyBytes, bytes.size()));
  }
  mlkem768::EncapsulationKey ek;
  std::memcpy(ek.data(), bytes.data(), ek.size());
  // Refuses keys with a coefficient of q or more. A wrong length has its own error kind, so
  // callers can tell the two apart.
  if (!mlkem768::check_encapsulation_key(ek)) {
    return quorvel::unexpected(TransportError::mlkem(kInvalidEncapsulationKey));
  }
  return ek;
}

quorvel::Expected<ServerEncapsulation, TransportError> hybrid_encapsulate_to_share(
    std::span<const std::uint8_t> client_share) {
  // The exact length is established first, because the fixed-size slices taken below require those
  // bytes to exist.
  if (client_share.size() != kClientShareBytes) {
    return quorvel::unexpected(TransportError::invalid_share_length(kClientShareBytes, client_share.size()));
  }
  auto ek = parse_mlkem_encapsulation_key(client_share.first(mlkem768::kEncapsulationKeyBytes));
  if (!ek) return quorvel::unexpected(ek.error());
  auto enc = mlkem768::encapsulate(*ek);
  // encapsulate reports a refused key as an empty result, which maps to the same error as the
  // check in parse_mlkem_encapsulation_key.
  if (!enc) return quorvel::unexpected(TransportError::mlkem(kInvalidEncapsulationKey));
  // A new X25519 key for each call; only its public half leaves the function, inside the server
  // share.
  const X25519PrivateKey ephemeral = X25519PrivateKey::generate();
  const X25519Public& ephemeral_public = ephemeral.public_key();
  auto shared = ephemeral.agree(client_share.subspan<mlkem768::kEncapsulationKeyBytes, kX25519Bytes>());
  // A low-order client value, which would make the shared secret all zero, ends here before any
  // share is assembled.
  if (!shared) return quorvel::unexpected(shared.error());
  ServerEncapsulation out;
  std::memcpy(out.server_share.data(), enc->ciphertext.data(), mlkem768::kCiphertextBytes);
  std::memcpy(out.server_share.data() + mlkem768::kCiphertextBytes, ephemeral_public.data(), kX25519Bytes);
  out.secret = combine_shared_secrets(enc->shared_secret.span(), shared->span());
  return out;
}

}  // namespace kiv::transport
