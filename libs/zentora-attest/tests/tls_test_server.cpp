/*
 * Runs a small OpenSSL server on a loopback port for tests. The constructor prepares the TLS
 * context, listening socket and stop pipe, then starts a thread that takes connections one at a
 * time, so a second client waits until the first is finished. Each request is collected until its
 * body is complete, then goes to the handler, gets the fixed reply or is left unanswered. The
 * destructor wakes the thread through the pipe and joins it before releasing what it uses.
 */
#include "tls_test_server.hpp"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zentora_attest::testing {
namespace {

// The context takes its own reference to the leaf, so that is freed here, while
// SSL_CTX_add0_chain_cert takes over each extra certificate, which must not be freed.
SSL_CTX* server_ctx(const std::string& chain_pem, const std::string& key_pem) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* chain = BIO_new_mem_buf(chain_pem.data(), static_cast<int>(chain_pem.size()));
  X509* leaf = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(ctx, leaf);
  X509_free(leaf);
  while (X509* extra = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr)) SSL_CTX_add0_chain_cert(ctx, extra);
  BIO_free(chain);
  BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  // The certificate is already loaded, so this also fails when the key does not belong to the
  // leaf.
  if (SSL_CTX_use_PrivateKey(ctx, key) != 1) throw std::runtime_error("TLS test server: key");
  EVP_PKEY_free(key);
  // The chain loop ends on a failed PEM read, which leaves an error in OpenSSL's queue.
  ERR_clear_error();
  return ctx;
}

}  // namespace

TlsTestServer::TlsTestServer(const std::string& chain_pem, const std::string& key_pem, Handler handler)
    : TlsTestServer(chain_pem, key_pem, true) {
  handler_ = std::move(handler);
}

TlsTestServer::TlsTestServer(const std::string& chain_pem, const std::string& key_pem, bool answer) : answer_(answer) {
  ctx_ = server_ctx(chain_pem, key_pem);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still 0 here, so the kernel picks a free one and getsockname writes it back into
  // addr.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(stop_pipe_) != 0) {
    throw std::runtime_error("TLS test server: listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The stop byte is never read, so it ends a silent connection's wait and then the next poll in
// serve() too.
TlsTestServer::~TlsTestServer() {
  (void)::write(stop_pipe_[1], "x", 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TlsTestServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      // Read the head, then the body its Content-Length announces.
      std::string request;
      char buf[4096];
      for (;;) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
        const std::size_t head_end = request.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        std::size_t length = 0;
        if (const auto at = request.find("Content-Length: "); at != std::string::npos && at < head_end) {
          length = std::stoul(request.substr(at + 16));
        }
        // With the blank line at offset 40 and a length of 2, reading stops at 46 bytes. Without a
        // Content-Length the request ends at the blank line.
        if (request.size() >= head_end + 4 + length) break;
      }
      if (handler_) {
        const std::string answer = handler_(request);
        (void)SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      } else if (answer_) {
        static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        (void)SSL_write(ssl, kAnswer, sizeof kAnswer - 1);
      } else {
        // Silent: hold the connection until the client gives up or the server stops.
        pollfd wait[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        (void)::poll(wait, 2, -1);
      }
    }
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace zentora_attest::testing
