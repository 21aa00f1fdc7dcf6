// Benchmarks of the envelope protocol: ML-KEM-768, X25519, Ed25519, request sealing and
// reply chunk opening.
#include <benchmark/benchmark.h>

#include <string>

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

void BM_X25519_Agree(benchmark::State& state) {
  const auto secret = transport::generate_x25519_secret();
  const auto peer = transport::x25519_public_from_secret(transport::generate_x25519_secret());
  for (auto _ : state) benchmark::DoNotOptimize(transport::x25519_agree(secret, peer));
}
BENCHMARK(BM_X25519_Agree);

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
