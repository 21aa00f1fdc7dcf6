// A local attested API endpoint for the real-window tests and for trying the verifier by hand:
// an HTTPS edge (its own test CA) answering "/healthz" and the attestation challenge with a
// synthetic SGX DCAP quote bound to the caller's nonce, and one HTTP server standing in for
// everything the verifier reads elsewhere: the maker's signed manifests (signed by a test key),
// the code host's release with SHA256SUMS, the golden digests and the SGX provisioning service
// (collateral signed by a test root). Every key is made at start and lives only in memory.
//
//   zentora_edge_peer --settings FILE
//
// Writes FILE, the peers file a development build reads from QUORVEL_DEV_ZENTORA_PEERS, and
// prints "ready" once both servers listen. Stops on SIGTERM or SIGINT. A POST to the file's
// "faultUrl" with the body "quote", "manifest", "tls_key" or "none" changes what is served.
#include <signal.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <httplib.h>

#include "edge_documents.hpp"
#include "pcs_routes.hpp"
#include "quorvel/codec.hpp"
#include "sgx_test_pki.hpp"
#include "zentora_attest/manifest.hpp"

namespace {

using nlohmann::json;
namespace testing = zentora_attest::testing;

constexpr std::string_view kEdgeManifestPath = "/.well-known/quorvel/zentora-attestation/global/manifest.json";
constexpr std::string_view kCeremonyPath = "/.well-known/quorvel/zentora-tls-ceremony/manifest.json";

void serve_text(httplib::Server& site, std::string_view path, std::function<std::string()> body) {
  site.Get(std::string(path), [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
    res.set_content(body(), "application/octet-stream");
  });
}

bool write_settings(const std::filesystem::path& file, const json& settings) {
  const std::filesystem::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << settings.dump(2) << '\n';
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial, file, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--settings") {
    std::cerr << "usage: zentora_edge_peer --settings FILE\n";
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the servers' threads inherit the mask

  const std::int64_t now = std::time(nullptr);
  const edge_peer::EdgeKeys keys;
  std::atomic<edge_peer::Fault> fault{edge_peer::Fault::none};

  httplib::Server site;
  const int site_port = site.bind_to_any_port("127.0.0.1");
  httplib::SSLServer edge(keys.leaf.get(), keys.leaf_key.get());
  const int edge_port = edge.bind_to_any_port("127.0.0.1");
  if (site_port <= 0 || edge_port <= 0 || !edge.is_valid()) {
    std::cerr << "zentora_edge_peer: cannot listen on 127.0.0.1\n";
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(site_port);
  const edge_peer::EdgeDocuments documents(keys, origin, now);

  testing::SyntheticOptions platform;
  platform.now = now;
  const testing::SyntheticDcap sgx = testing::make_synthetic_dcap(platform);
  edge_peer::add_pcs_routes(site, sgx.collateral);

  serve_text(site, kEdgeManifestPath, [&] { return documents.edge_manifest(); });
  serve_text(site, zentora_attest::detached_signature_url(kEdgeManifestPath), [&] { return documents.edge_manifest_signature(fault.load()); });
  serve_text(site, kCeremonyPath, [&] { return documents.ceremony_manifest(); });
  serve_text(site, zentora_attest::detached_signature_url(kCeremonyPath), [&] { return documents.ceremony_signature(); });
  serve_text(site, "/assets/zentora-edge-attest.json", [&] { return documents.edge_manifest(); });
  serve_text(site, "/assets/SHA256SUMS", [&] { return documents.sha256sums(); });
  site.Get(R"(/[^/]+/quorvel-golden-digests/releases/download/[^/]+/golden-digests\.json)",
           [&](const httplib::Request&, httplib::Response& res) { res.set_content(documents.golden_manifest(), "application/json"); });
  site.Get(R"(/repos/Harnova-AI/quorvel-zentora/releases/tags/(v[0-9.]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.matches[1] != "v" + std::string(edge_peer::kBuildVersion)) {
      res.status = 404;
      return;
    }
    res.set_content(documents.release(req.matches[1]), "application/json");
  });
  site.Post("/__peer/fault", [&](const httplib::Request& req, httplib::Response& res) {
    const auto chosen = edge_peer::parse_fault(req.body);
    if (!chosen) {
      res.status = 400;
      res.set_content("unknown fault", "text/plain");
      return;
    }
    fault = *chosen;
    res.set_content("ok", "text/plain");
  });

  edge.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  edge.Post("/v1/attestation/challenge", [&](const httplib::Request& req, httplib::Response& res) {
    const auto body = json::parse(req.body, nullptr, false);
    const auto nonce_text = body.is_object() && body.contains("nonce_b64") && body["nonce_b64"].is_string()
                                ? body["nonce_b64"].get<std::string>()
                                : std::string();
    const auto bytes = zentora_attest::decode_base64url_unpadded(nonce_text);
    if (!bytes || bytes->size() != 32) {
      res.status = 400;
      res.set_content("{\"error\":\"nonce_b64 must hold 32 bytes\"}", "application/json");
      return;
    }
    zentora_attest::Nonce nonce{};
    std::copy(bytes->begin(), bytes->end(), nonce.begin());
    res.set_content(documents.challenge_reply(nonce, fault.load()).dump(), "application/json");
  });

  std::thread site_thread([&] { site.listen_after_bind(); });
  std::thread edge_thread([&] { edge.listen_after_bind(); });

  const json settings = {{"endpoint", "https://localhost:" + std::to_string(edge_port)},
                         {"manifestKeyHex", documents.manifest_key_hex()},
                         {"tlsRootsPem", testing::pem_of(keys.ca)},
                         {"sgxRootPem", sgx.root_pem},
                         {"pcsBase", origin + std::string(edge_peer::kPcsPrefix)},
                         {"sgxRootCrlUrl", origin + std::string(edge_peer::kRootCrlPath)},
                         {"edgeManifestUrl", origin + std::string(kEdgeManifestPath)},
                         {"ceremonyUrl", origin + std::string(kCeremonyPath)},
                         {"goldenCodeHostOrigin", origin},
                         {"goldenHostedManifestUrl", origin + "/golden/manifest.json"},
                         {"codeHostApiOrigin", origin},
                         {"codeHostWebOrigin", origin},
                         {"faultUrl", origin + "/__peer/fault"}};
  int exit_code = 0;
  if (write_settings(argv[2], settings)) {
    std::cout << "ready" << std::endl;
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
  } else {
    std::cerr << "zentora_edge_peer: cannot write " << argv[2] << "\n";
    exit_code = 1;
  }
  site.stop();
  edge.stop();
  site_thread.join();
  edge_thread.join();
  return exit_code;
}
