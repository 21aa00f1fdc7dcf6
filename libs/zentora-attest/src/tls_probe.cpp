// The TLS key probe on OpenSSL: a verified handshake with its own roots, one request, the
// leaf certificate's digests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "openssl_handles.hpp"
#include "quorvel/unique_fd.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/tls_probe.hpp"

namespace zentora_attest {
namespace {

using detail::UniqueBio;
using detail::UniqueX509;

using UniqueSslCtx = std::unique_ptr<SSL_CTX, detail::OpenSslDeleter<SSL_CTX_free>>;
using UniqueSsl = std::unique_ptr<SSL, detail::OpenSslDeleter<SSL_free>>;

quorvel::Error tls_error(std::string_view message) { return make_attest_error(AttestErrorKind::Tls, message); }

// The answer selects how the probe checks the certificate: against an IP address or against a DNS
// name.
bool is_ip_literal(const std::string& host) {
  in6_addr v6{};
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// A syntactically valid DNS name: labels of 1..63 letters, digits, '-' or '_', not starting or
// ending with '-', at most 253 characters, an optional final dot.
bool is_dns_name(std::string_view name) {
  // A lone "." becomes empty here and is refused by the next test.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  char previous = '.';
  for (const char c : name) {
    if (c == '.') {
      // An empty label, as in "a..b", arrives with label == 0; "a-.b" is caught by its previous
      // character.
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      // The increment sits last, so it counts only accepted characters; the 64th in a label makes
      // the test fail.
      if (!ok || (label == 0 && c == '-') || ++label > 63) return false;
    }
    previous = c;
  }
  // No dot follows the last label, so its trailing hyphen has to be tested here.
  return previous != '-';
}

std::string last_tls_error(const char* fallback) { return detail::take_openssl_error(fallback); }

// Non-blocking connect bounded by `timeout`, then back to blocking mode.
quorvel::Result<quorvel::UniqueFd> connect_with_timeout(const std::string& host, std::uint16_t port,
                                                        std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // The address family stays unspecified, so both IPv4 and IPv6 results can come back, limited to
  // families configured on this machine.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  // errno carries the reason only for EAI_SYSTEM; the other codes have their own texts.
  if (rc != 0) return quorvel::make_error(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(list, freeaddrinfo);
  // Each failed address overwrites this text, so the caller sees the failure of the last address
  // tried.
  std::string last = "could not resolve to any addresses";
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    quorvel::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (!fd) {
      last = std::strerror(errno);
      continue;
    }
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = std::strerror(errno);
        continue;
      }
      pollfd p{fd.get(), POLLOUT, 0};
      // The limit applies to each address in turn: three silent addresses with a 2 s timeout take
      // about 6 s. Name resolution above is not covered by it.
      const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
      if (ready == 0) {
        last = "connection timed out";
        continue;
      }
      // A socket also becomes writable when its connect fails, so the real outcome has to be read
      // from SO_ERROR.
      int error = 0;
      socklen_t len = sizeof error;
      if (ready < 0) error = errno;
      else if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      if (error != 0) {
        last = std::strerror(error);
        continue;
      }
    }
    // The TLS calls later rely on blocking reads and writes, bounded by the socket timeouts that
    // set_io_timeouts installs.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  return quorvel::make_error(last);
}

void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // 2500 ms splits into 2 s and 500000 us. A zero timeval means no limit to these socket options.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  // A failure leaves the socket without a time-out; the probe goes on.
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads certificates until the first PEM block that cannot be read, which is also how the end of
// the text shows up. The store takes its own reference to each certificate, so the local handle
// can free its own.
quorvel::Status add_roots(SSL_CTX* ctx, const std::string& pem) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::size_t added = 0;
  for (;;) {
    UniqueX509 cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    if (X509_STORE_add_cert(store, cert.get()) == 1) ++added;
  }
  // Reaching the end of the PEM text leaves an error in OpenSSL's queue, which must not be
  // mistaken later for a handshake failure.
  ERR_clear_error();
  if (added == 0) return quorvel::make_error("no trust anchors");
  return {};
}

// Why the handshake or the write failed, in the library's words.
std::string write_failure(SSL* ssl, int ret) {
  const long verify = SSL_get_verify_result(ssl);
  // SSL_get_error depends on the error queue as the failed call left it, so it runs before
  // anything drains or clears that queue. errno is saved at once because later calls may change
  // it.
  const int code = SSL_get_error(ssl, ret);
  const int saved_errno = errno;
  // A failed certificate check is reported first, since it names the cause more exactly than the
  // general TLS error.
  if (verify != X509_V_OK) {
    ERR_clear_error();
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
  }
  if (code == SSL_ERROR_SYSCALL) {
    const std::string queued = last_tls_error("");
    if (!queued.empty()) return queued;
    // On a blocking socket these codes mean that the receive or send timeout ran out.
    if (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK) return "timed out";
    return saved_errno != 0 ? std::strerror(saved_errno) : "connection closed during the handshake";
  }
  return last_tls_error("TLS error");
}

}  // namespace

// Prepares the TLS configuration and roots, checks the name, connects, and sends one request that
// also drives the handshake. The leaf certificate is hashed only after that write has succeeded,
// so the hashes belong to a peer that passed verification.
quorvel::Result<PeerKeyHashes> probe_tls_peer_spki(std::string_view host_view, std::uint16_t port,
                                                   const TlsProbeOptions& options) {
  const std::string host(host_view);
  // Client configuration: TLS 1.2 and 1.3, server verified against our own roots only.
  UniqueSslCtx ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return tls_error(last_tls_error("cannot create a TLS configuration"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set1_groups_list(ctx.get(), "X25519:P-256:P-384");
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  // Roots given by the caller replace the built-in set; they are not added to it.
  if (auto st = add_roots(ctx.get(), options.roots_pem.empty() ? builtin_web_roots_pem() : options.roots_pem); !st) {
    return tls_error(st.error_message());
  }

  const bool ip = is_ip_literal(host);
  // This runs before the host is resolved or copied into the request. Neither accepted form can
  // hold a space or line break, so the Host line stays a single header.
  if (!ip && !is_dns_name(host)) return tls_error("server name: invalid dns name");

  auto fd = connect_with_timeout(host, port, options.connect_timeout);
  if (!fd) return tls_error("tcp " + host + ":" + std::to_string(port) + ": " + fd.error_message());
  set_io_timeouts(fd->get(), options.io_timeout);

  UniqueSsl ssl(SSL_new(ctx.get()));
  if (!ssl) return tls_error(last_tls_error("cannot create a TLS session"));
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  // Refuses wildcards that cover only part of a label, such as "w*.example.com".
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An IP address is matched against the certificate's address entries and sends no server name,
  // because the SNI extension carries DNS names only.
  const bool named = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                        : SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1 && SSL_set1_host(ssl.get(), host.c_str()) == 1;
  // SSL_set_fd does not take ownership of the descriptor. The session is declared after fd, so it
  // is destroyed first.
  if (!named || SSL_set_fd(ssl.get(), fd->get()) != 1) return tls_error(last_tls_error("cannot create a TLS session"));
  SSL_set_connect_state(ssl.get());

  const std::string request = "GET /healthz HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  // Cleared so that write_failure cannot report an errno left over from an earlier call.
  errno = 0;
  // The handshake runs inside this first write, so certificate and protocol failures also surface
  // here.
  const int written = SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
  if (written <= 0 || static_cast<std::size_t>(written) != request.size()) {
    return tls_error("write: " + write_failure(ssl.get(), written));
  }
  char buffer[256];
  (void)SSL_read(ssl.get(), buffer, sizeof buffer);  // the answer is never examined
  // A failed read does not matter, as the handshake is already complete, but its queued errors are
  // dropped.
  ERR_clear_error();

  // The chain is borrowed from the session and must not be freed. On the client side it starts
  // with the server's own certificate.
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl.get());
  if (chain == nullptr) return tls_error("no peer certificates");
  if (sk_X509_num(chain) == 0) return tls_error("empty peer chain");
  // Starting from null makes i2d_X509 allocate the buffer, which has to stay alive until the
  // hashes are made.
  unsigned char* der = nullptr;
  const int size = i2d_X509(sk_X509_value(chain, 0), &der);
  if (size <= 0) return tls_error("no peer certificates");
  auto hashes = cert_hashes_hex({der, static_cast<std::size_t>(size)});
  OPENSSL_free(der);
  return hashes;  // the session and the socket close here, without a close alert
}

}  // namespace zentora_attest
