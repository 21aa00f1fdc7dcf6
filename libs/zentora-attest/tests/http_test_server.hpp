// Starts tests/http_test_server.py on 127.0.0.1 (a real HTTP peer) and stops it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/child_process.hpp"

namespace zentora_attest::testing {

class HttpTestServer {
 public:
  // `plan`: the answers in request order, as tests/http_test_server.py describes.
  explicit HttpTestServer(const nlohmann::json& plan);
  ~HttpTestServer();

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Paths (with query) requested so far, in order.
  std::vector<std::string> requests() const;

 private:
  std::filesystem::path log_;
  int port_ = 0;
  std::optional<quorvel::ChildProcess> child_;
};

}  // namespace zentora_attest::testing
