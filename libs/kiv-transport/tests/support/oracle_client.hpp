// Test support: a client of the Node oracle (tools/kiv-oracle), the engine's side of the
// envelope protocol on @noble/*. The oracle is started once per test process with
// `node <source>/tools/kiv-oracle/main.js serve` (node found through PATH, the source
// folder fixed at build time by QUORVEL_SOURCE_DIR) and spoken to over its line protocol.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kiv::testing {

class Oracle {
 public:
  // The process-wide oracle, started on first use. Throws std::runtime_error with a clear
  // message when node or the oracle's npm packages are missing (run `make setup`).
  static Oracle& instance();

  // Sends {"op": op, ...params} and returns `result`; throws std::runtime_error carrying
  // the oracle's `error` text when it answers ok=false.
  nlohmann::json call(const std::string& op, const nlohmann::json& params = nlohmann::json::object());

  ~Oracle();
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

 private:
  Oracle();
  std::string read_line();

  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  long next_id_ = 1;
};

// Path of tools/kiv-oracle/main.js in the source tree.
std::string oracle_script();

}  // namespace kiv::testing
