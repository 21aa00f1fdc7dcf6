// TLS key probe: which TLS key does an endpoint really serve?
//
// `probe_tls_peer_spki` opens its own TCP connection, completes a verified TLS 1.3/1.2 handshake
// against the compiled-in web roots (Debian's ca-certificates, i.e. Mozilla's set, turned into
// source at build time; never the system store at run time), sends "GET /healthz", reads once,
// and returns the SHA-256 of the leaf certificate's SubjectPublicKeyInfo and of the whole leaf.
// Every network step has a time limit: connect 20 s, then 20 s per read and per write.
//
// Errors are AttestError texts of kind tls ("tls: ..."): "server name: invalid dns name",
// "tcp {host}:{port}: {system text}" ("could not resolve to any addresses"), the TLS library's
// text when the session cannot be created, "write: {text}" (handshake, certificate, host name,
// time-out and reset failures surface here), "no peer certificates", "empty peer chain", and the
// DER walk's "der truncated", "der length", "der out of range", "cert not SEQUENCE",
// "tbs not SEQUENCE", "der short". Blocking; any thread; no state is kept between probes.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"

namespace zentora_attest {

struct PeerKeyHashes {
  std::string peer_spki_sha256;  // 64 lowercase hex digits
  std::string peer_cert_sha256;  // 64 lowercase hex digits
};

// One DER element; the views borrow the caller's buffer.
struct DerTlv {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> content;
  std::span<const std::uint8_t> rest;
};

// Short form, or long form with 1 to 4 length bytes (minimal encoding not required).
quorvel::Result<DerTlv> read_der_tlv(std::span<const std::uint8_t> input);

// SHA-256 (lowercase hex) of the certificate's SubjectPublicKeyInfo element, header included.
quorvel::Result<std::string> spki_sha256_hex(std::span<const std::uint8_t> certificate_der);

// spki_sha256_hex, then the SHA-256 of all the given bytes.
quorvel::Result<PeerKeyHashes> cert_hashes_hex(std::span<const std::uint8_t> certificate_der);

struct TlsProbeOptions {
  std::string roots_pem;  // trust anchors (PEM); empty: the compiled-in web roots
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds io_timeout{20'000};  // each read and each write
};

// `host` is a DNS name or an IP literal (IPv6 without brackets); it is the server name, the
// address to connect to and the request's Host header.
quorvel::Result<PeerKeyHashes> probe_tls_peer_spki(std::string_view host, std::uint16_t port,
                                                   const TlsProbeOptions& options = {});

// The compiled-in web roots (PEM) and how many certificates they hold.
const std::string& builtin_web_roots_pem();
std::size_t builtin_web_root_count();

}  // namespace zentora_attest
