// A TLS server on 127.0.0.1 (a real peer for the TLS key probe), served by a thread with OpenSSL.
// Each connection: handshake with the given chain and key, read the request, answer
// "HTTP/1.1 200 OK" (or stay silent), close. Stops and joins in the destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace zentora_attest::testing {

class TlsTestServer {
 public:
  // `chain_pem`: the leaf first; `key_pem`: the leaf's private key.
  TlsTestServer(const std::string& chain_pem, const std::string& key_pem, bool answer = true);
  // Answers each whole request (head and body) with the handler's raw HTTP response.
  using Handler = std::function<std::string(const std::string& request)>;
  TlsTestServer(const std::string& chain_pem, const std::string& key_pem, Handler handler);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void serve();

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX
  bool answer_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace zentora_attest::testing
