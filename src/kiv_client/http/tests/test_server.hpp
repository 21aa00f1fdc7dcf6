// The local HTTP server of these tests (http_test_server.py), started once per test
// process on 127.0.0.1 and stopped when the process ends.
#pragma once

#include <string>

namespace quorvel::kiv_client::testing {

class TestServer {
 public:
  static TestServer& instance();
  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path
  // Releases whatever waits on `key` in the server.
  void release(const std::string& key) const;

 private:
  TestServer();
  int port_ = 0;
  int stdin_fd_ = -1;
};

// Hex of a byte string, for the server's scripts.
std::string to_hex(const std::string& bytes);

}  // namespace quorvel::kiv_client::testing
