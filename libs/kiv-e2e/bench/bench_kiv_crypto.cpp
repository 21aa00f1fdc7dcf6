// Benchmarks of the envelope protocol: ML-KEM-768, X25519, Ed25519, request sealing and
// reply chunk opening.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "crypto.hpp"

#include "kiv/e2e/engine_side.hpp"
#include "kiv/e2e/reply.hpp"
#include "kiv/e2e/seal.hpp"
#include "kiv/envelope/json.hpp"
#include "kiv/envelope/signing.hpp"
#include "kiv/mlkem/mlkem768.hpp"
#include "kiv/mlkem/system_random.hpp"
#include "kiv/transport/hybrid.hpp"
#include "quorvel/codec.hpp"

namespace {

using namespace kiv;

void BM_MlKem768_Keygen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::keygen());
}
BENCHMARK(BM_MlKem768_Keygen);

void BM_MlKem768_Encaps(benchmark::State& state) {
  const auto kp = mlkem768::keygen();
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::encapsulate(kp.encapsulation_key));
}
BENCHMARK(BM_MlKem768_Encaps);

void BM_MlKem768_Decaps(benchmark::State& state) {
  const auto kp = mlkem768::keygen();
  const auto enc = *mlkem768::encapsulate(kp.encapsulation_key);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::decapsulate(kp.decapsulation_key, enc.ciphertext));
}
BENCHMARK(BM_MlKem768_Decaps);

void BM_X25519_PublicFromSecret(benchmark::State& state) {
  const auto secret = transport::generate_x25519_secret();
  for (auto _ : state) benchmark::DoNotOptimize(transport::x25519_public_from_secret(secret));
}
BENCHMARK(BM_X25519_PublicFromSecret);

// The agreement as the hybrid decapsulation does it, with the session's key object.
void BM_X25519_Agree(benchmark::State& state) {
  const auto key = transport::X25519PrivateKey::generate();
  const auto peer = transport::x25519_public_from_secret(transport::generate_x25519_secret());
  for (auto _ : state) benchmark::DoNotOptimize(key.agree(peer));
}
BENCHMARK(BM_X25519_Agree);

// From the raw secret, for callers that hold no key object.
void BM_X25519_AgreeFromSecret(benchmark::State& state) {
  const auto secret = transport::generate_x25519_secret();
  const auto peer = transport::x25519_public_from_secret(transport::generate_x25519_secret());
  for (auto _ : state) benchmark::DoNotOptimize(transport::x25519_agree(secret, peer));
}
BENCHMARK(BM_X25519_AgreeFromSecret);

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Floor, as `openssl speed ecdhx25519` measures it: one derive on a context set up beforehand.
void BM_X25519_AgreeFloor(benchmark::State& state) {
  PkeyPtr own(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), &EVP_PKEY_free);
  PkeyPtr peer(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), &EVP_PKEY_free);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr), &EVP_PKEY_CTX_free);
  if (!own || !peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
    std::abort();
  std::array<std::uint8_t, 32> shared{};
  for (auto _ : state) {
    std::size_t len = shared.size();
    benchmark::DoNotOptimize(EVP_PKEY_derive(ctx.get(), shared.data(), &len));
  }
}
BENCHMARK(BM_X25519_AgreeFloor);

// ChaCha20-Poly1305 on reply-chunk-sized messages: a seal and an open with a fresh nonce and
// a 4-byte AAD, as the reply chunks use them, written into a buffer made beforehand as the
// floors below (and `openssl speed`) do.
void BM_ChaChaSeal(benchmark::State& state) {
  e2e::E2eKey key;
  system_random(key.span());
  std::array<std::uint8_t, e2e::kIvBytes> nonce{};
  const std::vector<std::uint8_t> plaintext(static_cast<std::size_t>(state.range(0)), 'p');
  std::vector<std::uint8_t> sealed(plaintext.size() + e2e::kTagBytes);
  for (auto _ : state) {
    ++nonce[11];
    e2e::detail::aead_seal_into(key, nonce, std::span(nonce.data(), 4), plaintext, sealed);
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChaChaSeal)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

// The same returning a new vector (what encrypt_request_e2e and seal_stream_chunk use).
void BM_ChaChaSealVector(benchmark::State& state) {
  e2e::E2eKey key;
  system_random(key.span());
  std::array<std::uint8_t, e2e::kIvBytes> nonce{};
  const std::vector<std::uint8_t> plaintext(static_cast<std::size_t>(state.range(0)), 'p');
  for (auto _ : state) {
    ++nonce[11];
    benchmark::DoNotOptimize(e2e::detail::aead_seal(key, nonce, std::span(nonce.data(), 4), plaintext));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChaChaSealVector)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

void BM_ChaChaOpen(benchmark::State& state) {
  e2e::E2eKey key;
  system_random(key.span());
  std::array<std::uint8_t, e2e::kIvBytes> nonce{};
  const std::vector<std::uint8_t> plaintext(static_cast<std::size_t>(state.range(0)), 'p');
  const auto sealed = e2e::detail::aead_seal(key, nonce, std::span(nonce.data(), 4), plaintext);
  std::vector<std::uint8_t> opened(plaintext.size());
  for (auto _ : state) {
    if (!e2e::detail::aead_open_into(key, nonce, std::span(nonce.data(), 4), sealed, opened)) state.SkipWithError("open");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChaChaOpen)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

// A reply chunk as the client opens it: base64url text in, plaintext vector out.
void BM_OpenStreamChunk(benchmark::State& state) {
  e2e::E2eKey key;
  system_random(key.span());
  std::array<std::uint8_t, e2e::kIvBytes> iv{};
  const std::vector<std::uint8_t> plaintext(static_cast<std::size_t>(state.range(0)), 'p');
  const std::string chunk = e2e::seal_stream_chunk(key, iv, 5, plaintext);
  for (auto _ : state) benchmark::DoNotOptimize(e2e::open_stream_chunk(key, iv, 5, chunk));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenStreamChunk)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Floor, as `openssl speed -aead -evp chacha20-poly1305` measures it: one context keyed once,
// then per message a new nonce, the AAD, the text, the final step and the tag.
void BM_ChaChaFloor(benchmark::State& state) {
  std::array<std::uint8_t, 32> key{};
  system_random(key);
  std::array<std::uint8_t, e2e::kIvBytes> nonce{};
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(state.range(0)) + e2e::kTagBytes, 'p');
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (EVP_EncryptInit_ex2(ctx.get(), EVP_chacha20_poly1305(), key.data(), nonce.data(), nullptr) != 1) std::abort();
  for (auto _ : state) {
    ++nonce[11];
    int len = 0;
    const int n = static_cast<int>(state.range(0));
    bool ok = EVP_EncryptInit_ex2(ctx.get(), nullptr, nullptr, nonce.data(), nullptr) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, nonce.data(), 4) == 1 &&
              EVP_EncryptUpdate(ctx.get(), buf.data(), &len, buf.data(), n) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), buf.data() + n, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, buf.data() + n) == 1;
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChaChaFloor)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

// The open's floor, as `openssl speed -decrypt -aead -evp chacha20-poly1305` measures it:
// one context keyed once, then per message a new nonce, the expected tag, the AAD, the text
// and the final step (which checks the tag; here a genuine one, so it succeeds).
void BM_ChaChaOpenFloor(benchmark::State& state) {
  std::array<std::uint8_t, 32> key{};
  system_random(key);
  std::array<std::uint8_t, e2e::kIvBytes> nonce{};
  const int n = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> sealed(static_cast<std::size_t>(n) + e2e::kTagBytes, 'p');
  std::vector<std::uint8_t> opened(static_cast<std::size_t>(n));
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  if (EVP_EncryptInit_ex2(ctx.get(), EVP_chacha20_poly1305(), key.data(), nonce.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, nonce.data(), 4) != 1 ||
      EVP_EncryptUpdate(ctx.get(), sealed.data(), &len, sealed.data(), n) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), sealed.data() + n, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, sealed.data() + n) != 1 ||
      EVP_DecryptInit_ex2(ctx.get(), EVP_chacha20_poly1305(), key.data(), nonce.data(), nullptr) != 1) {
    std::abort();
  }
  for (auto _ : state) {
    bool ok = EVP_DecryptInit_ex2(ctx.get(), nullptr, nullptr, nonce.data(), nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, sealed.data() + n) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, nonce.data(), 4) == 1 &&
              EVP_DecryptUpdate(ctx.get(), opened.data(), &len, sealed.data(), n) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), opened.data() + len, &len) == 1;
    if (!ok) state.SkipWithError("open");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChaChaOpenFloor)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

void BM_Ed25519_Sign(benchmark::State& state) {
  std::array<std::uint8_t, 32> seed{};
  system_random(seed);
  const auto key = envelope::SigningKey::from_seed(seed);
  const std::string message(300, 'm');  // about the size of an envelope's signing bytes
  for (auto _ : state) benchmark::DoNotOptimize(key.sign(quorvel::codec::as_bytes(message)));
}
BENCHMARK(BM_Ed25519_Sign);

void BM_Ed25519_Verify(benchmark::State& state) {
  std::array<std::uint8_t, 32> seed{};
  system_random(seed);
  const auto key = envelope::SigningKey::from_seed(seed);
  const std::string message(300, 'm');
  const auto sig = key.sign(quorvel::codec::as_bytes(message));
  for (auto _ : state) {
    benchmark::DoNotOptimize(envelope::ed25519_verify(key.public_key(), quorvel::codec::as_bytes(message), sig));
  }
}
BENCHMARK(BM_Ed25519_Verify);

envelope::Envelope base_envelope() {
  return *envelope::visit_envelope(*envelope::parse_json(
      R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"k","recipient":"quorvel-gateway",)"
      R"("ts":"2025-06-01T12:00:00Z","nonce":"6f1c2a9e-0d4b-4c1e-9a57-3b8e2f1d0c77","payload_hash":""})"));
}

// A chat request whose compact JSON is about `bytes` long.
envelope::Json payload_of(std::size_t bytes) {
  envelope::Json p = envelope::Json::object();
  p["model"] = "m-1";
  p["messages"] = envelope::Json::array({{{"role", "user"}, {"content", std::string(bytes > 64 ? bytes - 64 : 1, 'x')}}});
  return p;
}

// One sealed request as the envelope client makes it: a response session, the seal
// (payload hash, hybrid encapsulation, HKDF, ChaCha20-Poly1305) and the signature.
void BM_SealRequest(benchmark::State& state) {
  const auto engine = e2e::make_engine_keys("engine-bench");
  const auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  const auto key = envelope::SigningKey::from_seed(engine.ed25519_seed.span());
  for (auto _ : state) {
    auto session = e2e::make_client_share();
    envelope::Envelope e = base_envelope();
    auto sealed = e2e::encrypt_request_e2e(e, engine.identity, payload, session->client_share());
    auto signed_ok = envelope::sign_envelope(e, key);
    benchmark::DoNotOptimize(sealed.ok() && signed_ok.ok());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealRequest)->Arg(1024)->Arg(100 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

// The seal alone (no session, no signature), for the bulk cost.
void BM_SealRequestNoSession(benchmark::State& state) {
  const auto engine = e2e::make_engine_keys("engine-bench");
  const auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    envelope::Envelope e = base_envelope();
    benchmark::DoNotOptimize(e2e::encrypt_request_e2e(e, engine.identity, payload, std::nullopt).ok());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealRequestNoSession)->Arg(1024)->Arg(100 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

// Signing a sealed envelope alone (canonical signing bytes over the base64url ciphertext,
// then Ed25519 over them).
void BM_SignSealedEnvelope(benchmark::State& state) {
  const auto engine = e2e::make_engine_keys("engine-bench");
  const auto key = envelope::SigningKey::from_seed(engine.ed25519_seed.span());
  auto session = *e2e::make_client_share();
  envelope::Envelope sealed = base_envelope();
  (void)e2e::encrypt_request_e2e(sealed, engine.identity, payload_of(static_cast<std::size_t>(state.range(0))),
                                 session.client_share());
  for (auto _ : state) benchmark::DoNotOptimize(envelope::sign_envelope(sealed, key).ok());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SignSealedEnvelope)->Arg(1024)->Arg(100 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

// Opening one reply chunk: decapsulation, X25519, HKDF and ChaCha20-Poly1305, per chunk.
void BM_OpenReplyChunk(benchmark::State& state) {
  const auto engine = e2e::make_engine_keys("engine-bench");
  auto session = *e2e::make_client_share();
  envelope::Envelope request = base_envelope();
  (void)e2e::encrypt_request_e2e(request, engine.identity, payload_of(512), session.client_share());
  const auto reply = *e2e::make_reply_key(request);
  const auto iv_bytes = *quorvel::codec::base64url_decode(*request.iv);
  std::array<std::uint8_t, 12> iv{};
  std::copy(iv_bytes.begin(), iv_bytes.end(), iv.begin());
  const std::string plaintext(static_cast<std::size_t>(state.range(0)), 'r');
  const std::string chunk = e2e::seal_stream_chunk(reply.key, iv, 5, quorvel::codec::as_bytes(plaintext));
  for (auto _ : state) {
    benchmark::DoNotOptimize(e2e::kiv_open_response(request, session, reply.server_share, 5, chunk));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenReplyChunk)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
