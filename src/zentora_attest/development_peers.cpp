/*
 * Turns the JSON text of a peers file into the options and environment the endpoint verifier
 * takes. In builds with QUORVEL_DEVELOPMENT_PEERS set, the environment reader loads the named file
 * and passes its text to read_development_peers, which checks the required members before copying
 * any of them.
 */
#include "zentora_attest/development_peers.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace quorvel::attestation {
namespace {

Error peers_error(const std::string& reason) { return make_error("development peers: " + reason); }

// A name read through text_of below must also stand here: indexing the const document with a
// missing key is undefined, and only this list rules that out.
constexpr const char* kMembers[] = {"endpoint",      "manifestKeyHex", "tlsRootsPem",          "sgxRootPem",
                                    "pcsBase",       "sgxRootCrlUrl",  "edgeManifestUrl",      "ceremonyUrl",
                                    "goldenCodeHostOrigin", "goldenHostedManifestUrl", "codeHostApiOrigin",
                                    "codeHostWebOrigin"};

}  // namespace

Result<DevelopmentPeers> read_development_peers(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object, so "{"
  // and "[]" end in the same error.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return peers_error("not a JSON object");
  for (const char* name : kMembers) {
    if (!doc.contains(name) || !doc[name].is_string() || doc[name].get_ref<const std::string&>().empty()) {
      return peers_error(std::string("\"") + name + "\" must be a non-empty text");
    }
  }
  const auto text_of = [&doc](const char* name) { return doc[name].get<std::string>(); };

  DevelopmentPeers peers;
  auto& o = peers.options;
  o.endpoint = text_of("endpoint");
  o.edge_manifest_url = text_of("edgeManifestUrl");
  o.ceremony.url = text_of("ceremonyUrl");
  o.golden.code_host_origin = text_of("goldenCodeHostOrigin");
  o.golden.hosted_manifest_url = text_of("goldenHostedManifestUrl");

  auto& env = peers.env;
  env.manifest.pinned_key_hex = text_of("manifestKeyHex");
  const std::string roots = text_of("tlsRootsPem");
  env.probe.roots_pem = roots;
  // The closure owns its copy of the roots because it outlives this call. It also copies each
  // request, which is const, and replaces whatever ca_pem the caller set.
  env.post = [roots](const zentora_attest::HttpPostRequest& request) {
    zentora_attest::HttpPostRequest pinned = request;
    pinned.ca_pem = roots;
    return zentora_attest::curl_http_post(pinned);
  };
  zentora_attest::PcsOptions pcs;
  pcs.base = text_of("pcsBase");
  pcs.root_ca_crl_url = text_of("sgxRootCrlUrl");
  env.sgx_collateral = zentora_attest::pcs_collateral_source(std::move(pcs));
  env.sgx.root_ca_pem = text_of("sgxRootPem");
  env.code_host.api_origin = text_of("codeHostApiOrigin");
  env.code_host.web_origin = text_of("codeHostWebOrigin");
  return peers;
}

// The outer nullopt means no peers were asked for; a named file that cannot be opened is an error
// inside the optional, so the caller can tell the two apart.
std::optional<Result<DevelopmentPeers>> development_peers_from_environment() {
#if QUORVEL_DEVELOPMENT_PEERS
  const char* path = std::getenv(kDevelopmentPeersVariable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<DevelopmentPeers>(peers_error(std::string("cannot read ") + path));
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return read_development_peers(text);
#else
  return std::nullopt;
#endif
}

}  // namespace quorvel::attestation
