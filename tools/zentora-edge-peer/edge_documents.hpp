// What the local attested endpoint publishes about itself: the challenge answer bound to a
// nonce, and the signed allow-list, ceremony, golden digests, release and SHA256SUMS documents
// the verifier fetches. Every document is made from the peer's keys and the current time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "test_certs.hpp"
#include "test_signer.hpp"
#include "zentora_attest/challenge.hpp"

namespace edge_peer {

// What the peer serves wrongly, on request of a test.
enum class Fault { none, quote, manifest, tls_key };
std::optional<Fault> parse_fault(std::string_view name);

struct EdgeKeys {
  zentora_attest::testing::Key ca_key = zentora_attest::testing::make_p256_key();
  zentora_attest::testing::Key leaf_key = zentora_attest::testing::make_p256_key();
  zentora_attest::testing::Cert ca;
  zentora_attest::testing::Cert leaf;
  std::string leaf_spki_hex;
  EdgeKeys();
};

inline constexpr std::string_view kBuildVersion = "1.0.0";

class EdgeDocuments {
 public:
  // `site_origin`: the HTTP server's origin (release links point there).
  EdgeDocuments(const EdgeKeys& keys, std::string site_origin, std::int64_t now);

  // The reply to a challenge with `nonce`, its quote bound to the nonce and the edge's claims.
  nlohmann::json challenge_reply(const zentora_attest::Nonce& nonce, Fault fault) const;

  std::string edge_manifest() const { return edge_manifest_; }
  std::string edge_manifest_signature(Fault fault) const;
  std::string ceremony_manifest() const { return ceremony_; }
  std::string ceremony_signature() const;
  std::string golden_manifest() const { return golden_; }
  std::string release(const std::string& tag) const;
  std::string sha256sums() const;
  const std::string& manifest_key_hex() const { return zentora_attest::testing::signer().public_hex; }

 private:
  const EdgeKeys& keys_;
  std::string site_origin_;
  std::int64_t now_;
  std::string edge_manifest_;
  std::string ceremony_;
  std::string golden_;
};

}  // namespace edge_peer
