// Throughput of the streamed POST relay: body bytes from the socket to the event sink,
// with each event written as JSON text the way the page's channel carries it. The
// server is the local test server (tests/http_test_server.py) answering with N bytes.
#include <benchmark/benchmark.h>

#include <atomic>

#include "../tests/test_server.hpp"
#include "kiv_client/http/kiv_http.hpp"

namespace quorvel::kiv_client {
namespace {

void BM_StreamRelay(benchmark::State& bench) {
  const std::int64_t body_bytes = bench.range(0);
  const KivHttpPostRequest request{testing::TestServer::instance().url("/bytes?n=" + std::to_string(body_bytes)), {},
                                   ""};
  std::atomic<int> counter{0};
  std::int64_t relayed = 0;
  std::int64_t events = 0;
  for (auto _ : bench) {
    const StreamEventSink sink = [&](const Json& event) -> Status {
      std::string text = event.dump();
      benchmark::DoNotOptimize(text);
      if (event["type"] == "chunk") relayed += static_cast<std::int64_t>(event["data"].get_ref<const std::string&>().size());
      ++events;
      return {};
    };
    Status st = kiv_http_post_stream(request, "bench-" + std::to_string(counter++), sink);
    if (!st.ok()) bench.SkipWithError(st.error_message().c_str());
  }
  bench.SetBytesProcessed(relayed);
  bench.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_StreamRelay)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel::kiv_client
