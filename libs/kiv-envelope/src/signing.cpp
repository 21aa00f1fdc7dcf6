// Payload hash and Ed25519 signing.
#include "kiv/envelope/signing.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "kiv/envelope/canonical.hpp"
#include "quorvel/codec.hpp"

namespace kiv::envelope {
namespace {

// For OpenSSL failures in from_seed() and sign(), whose return types have no room for an error:
// prints the failed step and ends the process.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "kiv-envelope: fatal: %s\n", what);
  std::abort();
}

// These deleters let unique_ptr release the OpenSSL objects on every return path, early failures
// included.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

// Completed only in this source file, so code elsewhere can hold a SigningKey without reaching the
// EVP_PKEY.
struct SigningKey::Key {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey;
};

// The fixed-size span settles the seed length at compile time. The public key is derived from the
// seed by OpenSSL, so the two halves cannot disagree.
SigningKey SigningKey::from_seed(std::span<const std::uint8_t, kEd25519SeedBytes> seed) {
  auto key = std::make_shared<Key>();
  key->pkey.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key->pkey) fatal("EVP_PKEY_new_raw_private_key(ED25519)");
  SigningKey out;
  // len is passed in as the buffer size and comes back as the number of bytes written, hence the
  // check after the call.
  std::size_t len = out.public_key_.size();
  if (EVP_PKEY_get_raw_public_key(key->pkey.get(), out.public_key_.data(), &len) != 1 || len != 32) {
    fatal("EVP_PKEY_get_raw_public_key(ED25519)");
  }
  out.key_ = std::move(key);
  return out;
}

std::array<std::uint8_t, kEd25519SignatureBytes> SigningKey::sign(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, kEd25519SignatureBytes> sig{};
  std::size_t len = sig.size();
  // The digest argument is null because Ed25519 does its own hashing, and the message goes through
  // the one-shot call, which OpenSSL requires for this key type. An empty message is valid.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != sig.size()) {
    fatal("Ed25519 signing failed");
  }
  return sig;
}

bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
  // The spans carry run-time sizes, so wrong lengths are answered with false before OpenSSL sees
  // the data.
  if (public_key.size() != kEd25519PublicBytes || signature.size() != kEd25519SignatureBytes) return false;
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL returns 1 only for a match; a mismatch and an internal error both come out as false.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

quorvel::Expected<std::string, EnvelopeError> compute_payload_hash(const Json& payload) {
  auto digest = canonical_sha256(payload);
  if (!digest) return quorvel::unexpected(digest.error());
  // The 32 digest bytes become 43 base64url characters. The only failure is a payload without a
  // canonical form, such as one holding NaN.
  return quorvel::codec::base64url_encode(*digest);
}

// payload, meta and sig are left out. The payload is covered through payload_hash, a signature
// cannot cover itself, and meta may change after signing.
Json build_signing_object(const Envelope& e) {
  Json obj = Json::object();
  obj["kiv_version"] = e.kiv_version;
  obj["alg"] = e.alg;
  obj["enc"] = e.enc;
  obj["kid"] = e.kid;
  obj["recipient"] = e.recipient;
  obj["ts"] = e.ts;
  obj["nonce"] = e.nonce;
  obj["payload_hash"] = e.payload_hash;
  // An absent optional leaves out its key instead of writing null, so absent and empty values give
  // different signing bytes.
  if (e.ciphertext) obj["ciphertext"] = *e.ciphertext;
  if (e.iv) obj["iv"] = *e.iv;
  if (e.aad) obj["aad"] = *e.aad;
  if (e.engine_id) obj["engine_id"] = *e.engine_id;
  if (e.e2e) obj["e2e"] = *e.e2e;
  return obj;
}

// The canonical form of build_signing_object(), written directly (no copy of the
// ciphertext into a JSON object): the members in the byte order of their keys, which is
// fixed. Tested to equal canonical_json(build_signing_object(e)).
quorvel::Expected<std::string, EnvelopeError> canonical_signing_bytes(const Envelope& e) {
  std::string out;
  // A size estimate to avoid regrowth while a long ciphertext is appended; the string still grows
  // if aad or e2e need more.
  out.reserve(4096 + e.kid.size() + e.nonce.size() + e.ts.size() + e.recipient.size() +
              (e.ciphertext ? e.ciphertext->size() : 0) + (e.engine_id ? e.engine_id->size() : 0));
  bool first = true;
  // Writes the separator and the key. The first call opens the object with '{'; since alg is
  // written unconditionally, the object has been opened by the time the closing brace is added.
  auto key = [&](const char* name) {
    out.push_back(first ? '{' : ',');
    first = false;
    out.push_back('"');
    out.append(name);
    out.append("\":");
  };
  auto text = [&](const char* name, const std::string& value) {
    key(name);
    write_canonical_string(value, out);
  };
  // Only these free-form values can fail, for instance on a non-finite number; the text members
  // cannot report an error.
  auto json = [&](const char* name, const Json& value) -> quorvel::Expected<void, EnvelopeError> {
    key(name);
    return write_canonical_value(value, out);
  };
  // aad < alg < ciphertext < e2e < enc < engine_id < iv < kid < kiv_version < nonce <
  // payload_hash < recipient < ts
  if (e.aad) {
    if (auto r = json("aad", *e.aad); !r) return quorvel::unexpected(r.error());
  }
  text("alg", e.alg);
  if (e.ciphertext) text("ciphertext", *e.ciphertext);
  if (e.e2e) {
    if (auto r = json("e2e", *e.e2e); !r) return quorvel::unexpected(r.error());
  }
  // enc comes before engine_id because 'c' sorts before 'g' in the third byte. A new member has to
  // go at its sorted place here and into build_signing_object() too.
  text("enc", e.enc);
  if (e.engine_id) text("engine_id", *e.engine_id);
  if (e.iv) text("iv", *e.iv);
  text("kid", e.kid);
  text("kiv_version", e.kiv_version);
  text("nonce", e.nonce);
  text("payload_hash", e.payload_hash);
  text("recipient", e.recipient);
  text("ts", e.ts);
  out.push_back('}');
  return out;
}

quorvel::Expected<void, EnvelopeError> sign_envelope(Envelope& envelope, const SigningKey& key) {
  // Starts from the hash already present, which is kept when there is no open payload to compute
  // it from.
  std::string payload_hash = envelope.payload_hash;
  // With enc "none" a present payload always decides the hash, overriding what the caller set. For
  // other enc values the payload is not consulted, so the caller must have supplied the hash.
  if (envelope.enc == kEncNone) {
    if (envelope.payload) {
      auto hash = compute_payload_hash(*envelope.payload);
      if (!hash) return quorvel::unexpected(hash.error());
      payload_hash = std::move(*hash);
    }
  } else if (payload_hash.empty()) {
    return quorvel::unexpected(EnvelopeError::make(EnvelopeError::Kind::InvalidEnvelope, kRequiresPayloadHash));
  }
  // Sign a view with the new hash, so that a failure leaves the envelope untouched.
  std::swap(envelope.payload_hash, payload_hash);
  auto bytes = canonical_signing_bytes(envelope);
  if (!bytes) {
    // After the first swap the local holds the old hash, so swapping again restores it.
    std::swap(envelope.payload_hash, payload_hash);
    return quorvel::unexpected(bytes.error());
  }
  const auto sig = key.sign(quorvel::codec::as_bytes(*bytes));
  // sig is replaced only after the last step that can return an error, so a failed call keeps an
  // earlier signature.
  envelope.sig = quorvel::codec::base64url_encode(sig);
  return {};
}

}  // namespace kiv::envelope
