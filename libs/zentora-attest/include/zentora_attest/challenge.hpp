// The endpoint challenge: one POST of a fresh 32-byte nonce to "{endpoint}/v1/attestation/challenge",
// and the check of the reply: schema and binding versions, the nonce echo, and the quote's
// REPORT_DATA against SHA-256 of the binding preimage
//   "quorvel-zentora-challenge-v1" || nonce || spki || SHA-256(build_version) || code_hash
//   || tag (1 mrenclave, 2 launch_digest) || value or launch_digest [|| image_digest]
// (189 or 221 bytes), followed by 32 zero bytes; compared in constant time.
//
// Errors: the exchange returns AttestError texts ("http: POST {url}: {text}", "http: {read error}",
// "challenge: decode response: {}", "challenge: HTTP {status}: {first 240 characters}"); the
// check returns the reason alone (the caller shows "challenge: attestation failed: {reason}").
// Pure apart from the exchange's network call; any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/result.hpp"
#include "zentora_attest/records.hpp"

namespace zentora_attest {

using Nonce = std::array<std::uint8_t, 32>;

struct ChallengeExchange {
  AttestationChallengeResponse response;
  std::string endpoint;  // as given, trailing "/" removed
  Nonce nonce{};
};

// One blocking POST and its answer. A transport failure (nothing usable came back) is an Error
// with the client's text; statuses of 400 and above are reported by the client as errors too,
// in the form "{answering url}: status code {n}" (+ " (redirected from {url})").
struct HttpPostRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value", in order
  std::string body;
  std::size_t max_body_bytes = 10 * 1024 * 1024;
  std::chrono::seconds timeout{60};  // whole exchange, redirects included
  std::string ca_pem;  // trust anchors for HTTPS; empty: the compiled-in web roots
};
struct HttpPostAnswer {
  long status = 0;
  std::string body;
  std::optional<std::string> body_error;  // the body could not be read (too long, cut off)
};
using HttpPost = std::function<quorvel::Result<HttpPostAnswer>(const HttpPostRequest&)>;

// libcurl: HTTP and HTTPS; 301/302/303 with Location followed as a GET (at most four in a row;
// a fifth fails); 307/308 not followed; connect time-out 30 s and the request's overall limit;
// bodies above the limit fail ("response body exceeds {n} bytes").
quorvel::Result<HttpPostAnswer> curl_http_post(const HttpPostRequest& request);

// The exchange: compact {"nonce_b64":"<43 base64url chars>"}, "Content-Type" then "Accept"
// application/json, no other header.
quorvel::Result<ChallengeExchange> post_attestation_challenge(std::string_view endpoint, const Nonce& nonce,
                                                              const HttpPost& http = {});

// The first `limit` Unicode scalar values of `text`.
std::string truncate_text_chars(std::string_view text, std::size_t limit);

// ---- Verification ----

// Trimmed 64-digit hex lowered; anything else: lowercase hex SHA-256 of the trimmed text.
std::string normalize_hex64_lowercase(std::string_view text);

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes);

quorvel::Result<EdgeIdentity> canonicalize_edge_identity(const EdgeIdentity& edge);
std::vector<std::uint8_t> build_challenge_binding_preimage(const Nonce& nonce, const EdgeIdentity& canonical_edge);
quorvel::Result<std::array<std::uint8_t, 64>> compute_challenge_binding(const Nonce& nonce, const EdgeIdentity& edge);
// Whether `report_data` is the expected binding (constant-time compare).
quorvel::Result<bool> check_report_data_binding(const Nonce& nonce, const EdgeIdentity& edge,
                                                std::span<const std::uint8_t> report_data);

quorvel::Result<std::array<std::uint8_t, 64>> report_data_from_dcap_quote(std::string_view quote_b64);
quorvel::Result<std::array<std::uint8_t, 64>> report_data_from_sgx_report(std::string_view quote_b64);
quorvel::Result<std::array<std::uint8_t, 64>> report_data_from_snp_report(std::string_view quote_b64);

// Success, or the reason (shown as "attestation failed: {reason}").
quorvel::Status check_challenge_response(const Nonce& nonce, const AttestationChallengeResponse& response);

// Strict base64 decoders with the reasons "Invalid symbol {}, offset {}.", "Invalid input
// length: {}", "Invalid last symbol {}, offset {}.", "Invalid padding".
quorvel::Result<std::vector<std::uint8_t>> decode_base64_padded(std::string_view text);
quorvel::Result<std::vector<std::uint8_t>> decode_base64url_unpadded(std::string_view text);

}  // namespace zentora_attest
