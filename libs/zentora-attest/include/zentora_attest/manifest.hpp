// Signed manifests: detached Ed25519 signatures (128 hex digits) over the manifest's exact
// bytes, checked with the pinned manifest key before any JSON is read; then the content checks
// of the edge, TLS key-ceremony and golden digests manifests.
//
// `ManifestContext` is the seam: the pinned key (a build setting; tests inject their own key
// here), the clock for expiry, and the HTTP GET. Errors are AttestError display texts
// (manifest, http or io). Blocking for downloads; any thread; nothing is cached.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"
#include "zentora_attest/http.hpp"
#include "zentora_attest/records.hpp"
#include "zentora_attest/snp.hpp"  // Bytes, UnixClock

namespace zentora_attest {

// The maker's manifest signing key (Ed25519 public key, 64 lowercase hex digits): a build setting.
std::string_view pinned_manifest_key_hex();

inline constexpr std::string_view kEdgeManifestSchema = "quorvel-zentora-edge-manifest/v1";
inline constexpr std::string_view kEdgeManifestKeyId = "zentora-attestation-v1";
inline constexpr std::string_view kCeremonySchema = "quorvel-zentora-tls-ceremony/v1";
inline constexpr std::string_view kGoldenSchema = "quorvel-golden-digests-manifest/v1";
inline constexpr std::string_view kGoldenKeyId = "golden-digests-v1";

struct ManifestContext {
  std::string pinned_key_hex = std::string(pinned_manifest_key_hex());
  UnixClock now;  // empty: the system clock
  HttpGet http;   // empty: curl_http_get
};

struct Ed25519PublicKey {
  std::array<std::uint8_t, 32> bytes{};
};

// "manifest.json" at the end: its first occurrence becomes "manifest.sig"; else "{url}.sig".
std::string detached_signature_url(std::string_view manifest_url);

// Errors (manifest): "Odd number of digits", "Invalid character {} at position {}",
// "public key must be 32 bytes".
quorvel::Result<Ed25519PublicKey> parse_ed25519_public_key_hex(std::string_view hex);

// Verifies the signature text (hex, spaces/CR/LF between digits allowed) over `message`.
// Errors (manifest): "sig hex: {}", "signature must be 64 bytes", "Ed25519 signature invalid".
quorvel::Status parse_signature_hex(std::string_view message, std::string_view signature_text,
                                    const Ed25519PublicKey& key);

// "YYYY-MM-DDTHH:MM:SS[.frac]Z" as Unix seconds. Errors (manifest): "bad timestamp {}",
// "bad year", "bad month", "bad day", "bad hour", "bad minute", "bad second", "timestamp before epoch".
quorvel::Result<std::uint64_t> parse_manifest_timestamp(std::string_view text);

// ---- Edge manifest ----

struct VerifiedEdgeManifest {
  ZentoraEdgeManifest manifest;
  std::string key_id;
  std::string raw_bytes;
};

// Content checks only: "json: {}", "unsupported schema {}", timestamp errors,
// "manifest expired at {}", "policy.require_runtime_policy_pin must be true",
// "active release {} in region {}: {}".
quorvel::Result<ZentoraEdgeManifest> check_edge_manifest(std::string_view bytes, const ManifestContext& ctx = {});

// Pinned key, signature, content checks, then key id ("unexpected key_id {} (pinned {})").
quorvel::Result<VerifiedEdgeManifest> verify_pinned_manifest_signature(std::string_view bytes,
                                                                       std::string_view signature_text,
                                                                       const ManifestContext& ctx = {});

// Downloads the manifest and its detached signature ("sig utf8: {}"), then verifies.
quorvel::Result<VerifiedEdgeManifest> fetch_edge_manifest_with_signature(const std::string& url,
                                                                         const ManifestContext& ctx = {});

// Reads both files (io errors with the operating system's text), then verifies.
quorvel::Result<VerifiedEdgeManifest> load_local_manifest_files(const std::string& manifest_path,
                                                                const std::string& signature_path,
                                                                const ManifestContext& ctx = {});

// ---- TLS key-ceremony and golden digests manifests ----

// The pinned key decoded on every call ("pinned pubkey: {}", "pinned pubkey length",
// "pubkey: {}"); the signature text trimmed at its ends only, so white space between the digits
// fails ("ceremony sig hex: {}"); "ceremony sig: {}" for a length other than 64 bytes;
// "ceremony signature: {}" when it does not verify over the exact bytes.
quorvel::Status verify_ceremony_signature(std::string_view bytes, std::string_view signature_text,
                                          const ManifestContext& ctx = {});
// "ceremony json: {}", "unsupported ceremony schema {}", "unexpected ceremony key_id {} (want {})".
quorvel::Result<CeremonyManifest> check_ceremony_manifest(std::string_view bytes);

// Schema and key id only (the code-host asset carries no signature): "golden json: {}",
// "unsupported golden schema {}", "unexpected golden key_id {} (want {})".
quorvel::Result<GoldenDigestsManifest> check_golden_manifest(std::string_view bytes);

// Signature (key and signature failures unchanged), then "golden json: {}",
// "unsupported golden schema {}", "unexpected golden key_id {} (want {})".
quorvel::Result<GoldenDigestsManifest> verify_golden_signature(std::string_view bytes, std::string_view signature_text,
                                                               const ManifestContext& ctx = {});

}  // namespace zentora_attest
