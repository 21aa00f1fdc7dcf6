// Cost of opening one reply chunk, for a 2,000-chunk reply to a 2 KB and to a 5 MB
// request. "Command" is what the host does per call of kiv_client_decrypt_response_chunk:
// parse the page's argument text, read the record (the request envelope comes along with
// every chunk), open the chunk, write the JSON answer. The page sends the envelope's opening
// form (without `ciphertext`, `aad`, `meta`, `payload`: "opening_envelope"), which must stay
// under 1 ms per chunk whatever the request's size; the whole envelope is measured beside it. "Raw" opens the chunk from an
// already-read envelope; "ChunkOnly" is the AEAD step alone, with the reply key known.
#include <benchmark/benchmark.h>

#include <map>

#include "kiv/e2e/engine_side.hpp"
#include "kiv_client/sign/kiv_client.hpp"
#include "quorvel/codec.hpp"

namespace quorvel::kiv_client {
namespace {

constexpr std::uint32_t kChunks = 2000;

struct Reply {
  std::shared_ptr<KivClientState> state;
  ClientEncryptResult sealed;
  kiv::e2e::ReplyKey reply_key;
  std::array<std::uint8_t, 12> iv{};
  std::vector<std::string> chunks;
  std::vector<std::string> argument_texts;  // {"req":{...}} as the page sends it
  // The same with the request envelope's opening form, as the page sends it.
  std::vector<std::string> opening_argument_texts;
};

const Reply& reply_for_request_of(std::size_t payload_bytes) {
  static std::map<std::size_t, std::unique_ptr<Reply>> cache;
  auto& slot = cache[payload_bytes];
  if (slot) return *slot;
  slot = std::make_unique<Reply>();
  Reply& r = *slot;
  static const kiv::e2e::EngineKeys engine = kiv::e2e::make_engine_keys("engine-bench");
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  r.state = make_kiv_client_state_from_seed(std::span<const std::uint8_t>(seed));

  ClientEncryptRequest request;
  request.engine = engine.identity;
  request.payload = Json{{"model", "m"},
                         {"messages", Json::array({Json{{"role", "user"}, {"content", std::string(payload_bytes, 'q')}}})}};
  request.base_envelope = kiv::envelope::visit_envelope(
                              Json::parse(R"({"kiv_version":"1.0","alg":"EdDSA","enc":"none","kid":"k","recipient":"r",)"
                                          R"("ts":"2026-01-01T00:00:00Z","nonce":"n","payload_hash":""})"))
                              .value();
  r.sealed = encrypt_client_request(*r.state, request).value();
  r.reply_key = kiv::e2e::make_reply_key(r.sealed.envelope).value();
  auto iv = codec::base64url_decode(*r.sealed.envelope.iv);
  std::copy(iv->begin(), iv->end(), r.iv.begin());

  const Json request_envelope = kiv::envelope::envelope_to_json(r.sealed.request_envelope);
  Json opening_envelope = request_envelope;
  for (const char* key : {"ciphertext", "aad", "meta", "payload"}) opening_envelope.erase(key);
  for (std::uint32_t seq = 0; seq < kChunks; ++seq) {
    const std::string delta = R"({"choices":[{"index":0,"delta":{"content":"token )" + std::to_string(seq) + R"( "}}]})";
    r.chunks.push_back(kiv::e2e::seal_stream_chunk(r.reply_key.key, r.iv, seq, codec::as_bytes(delta)));
    Json req = Json::object();
    req["client_session"] = *r.sealed.client_session;
    req["request_envelope"] = request_envelope;
    req["server_share"] = r.reply_key.server_share;
    req["seq"] = seq;
    req["ciphertext"] = r.chunks.back();
    r.argument_texts.push_back(Json{{"req", req}}.dump());
    req["request_envelope"] = opening_envelope;
    r.opening_argument_texts.push_back(Json{{"req", std::move(req)}}.dump());
  }
  return r;
}

void BM_DecryptCommand(benchmark::State& bench, std::size_t payload_bytes, bool opening_form) {
  const Reply& r = reply_for_request_of(payload_bytes);
  const auto& texts = opening_form ? r.opening_argument_texts : r.argument_texts;
  std::uint32_t seq = 0;
  for (auto _ : bench) {
    const Json args = Json::parse(texts[seq]);
    auto req = read_client_decrypt_request(args["req"]);
    auto out = kiv_client_decrypt_response_chunk(*r.state, *req);
    std::string answer = out->dump();
    benchmark::DoNotOptimize(answer);
    seq = (seq + 1) % kChunks;
  }
  bench.counters["arg_bytes"] = static_cast<double>(texts[0].size());
}

// The two host steps before the body, apart: parsing the argument text, reading the record.
void BM_ParseArguments(benchmark::State& bench, std::size_t payload_bytes) {
  const Reply& r = reply_for_request_of(payload_bytes);
  std::uint32_t seq = 0;
  for (auto _ : bench) {
    Json args = Json::parse(r.argument_texts[seq]);
    benchmark::DoNotOptimize(args);
    seq = (seq + 1) % kChunks;
  }
}

void BM_ReadRecord(benchmark::State& bench, std::size_t payload_bytes) {
  const Reply& r = reply_for_request_of(payload_bytes);
  std::vector<Json> parsed;
  for (std::uint32_t seq = 0; seq < 8; ++seq) parsed.push_back(Json::parse(r.argument_texts[seq])["req"]);
  std::uint32_t seq = 0;
  for (auto _ : bench) {
    auto req = read_client_decrypt_request(parsed[seq]);
    benchmark::DoNotOptimize(req);
    seq = (seq + 1) % 8;
  }
}

void BM_DecryptRaw(benchmark::State& bench, std::size_t payload_bytes) {
  const Reply& r = reply_for_request_of(payload_bytes);
  auto session = r.state->client_sessions.find(*r.sealed.client_session);
  std::uint32_t seq = 0;
  for (auto _ : bench) {
    auto out = kiv::e2e::kiv_open_response(r.sealed.request_envelope, *session, r.reply_key.server_share, seq,
                                           r.chunks[seq]);
    benchmark::DoNotOptimize(out);
    seq = (seq + 1) % kChunks;
  }
}

void BM_ChunkOnly(benchmark::State& bench) {
  const Reply& r = reply_for_request_of(2 * 1024);
  std::uint32_t seq = 0;
  for (auto _ : bench) {
    auto out = kiv::e2e::open_stream_chunk(r.reply_key.key, r.iv, seq, r.chunks[seq]);
    benchmark::DoNotOptimize(out);
    seq = (seq + 1) % kChunks;
  }
}

BENCHMARK_CAPTURE(BM_DecryptCommand, request_2KB_opening_envelope, 2 * 1024, true)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kChunks);
BENCHMARK_CAPTURE(BM_DecryptCommand, request_2KB, 2 * 1024, false)->Unit(benchmark::kMicrosecond)->Iterations(kChunks);
BENCHMARK_CAPTURE(BM_DecryptCommand, request_5MB, 5 * 1024 * 1024, false)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kChunks);
BENCHMARK_CAPTURE(BM_DecryptCommand, request_5MB_opening_envelope, 5 * 1024 * 1024, true)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kChunks);
BENCHMARK_CAPTURE(BM_ParseArguments, request_5MB, 5 * 1024 * 1024)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_ReadRecord, request_5MB, 5 * 1024 * 1024)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_DecryptRaw, request_2KB, 2 * 1024)->Unit(benchmark::kMicrosecond)->Iterations(kChunks);
BENCHMARK_CAPTURE(BM_DecryptRaw, request_5MB, 5 * 1024 * 1024)->Unit(benchmark::kMicrosecond)->Iterations(kChunks);
BENCHMARK(BM_ChunkOnly)->Unit(benchmark::kMicrosecond)->Iterations(kChunks);

}  // namespace
}  // namespace quorvel::kiv_client
