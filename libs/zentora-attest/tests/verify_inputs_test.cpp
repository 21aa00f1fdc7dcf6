// Whole runs (see verify_world.hpp) where the edge's claims or the network are hostile: a
// build_version that would steer the code-host lookup elsewhere, a code host that fails, and a
// run that would outlast its time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "quorvel/codec.hpp"
#include "verify_world.hpp"

namespace zentora_attest {
namespace {

using nlohmann::json;
using testing::kCode;
using testing::World;

json served(const std::string& text) {
  return {{"status", 200}, {"body_hex", quorvel::codec::hex_encode(quorvel::codec::as_bytes(text))}};
}

std::size_t count_requests(const std::vector<std::string>& requests, std::string_view part) {
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                [&](const std::string& r) { return r.find(part) != std::string::npos; }));
}

// A world whose edge claims `build`, with another repository's release published where a
// traversal in that claim lands: its manifest (no signature is ever asked of a release asset)
// lists the claimed build, so a run that followed the claim would pass.
World claiming(const std::string& build, const std::string& prefix) {
  World w;
  w.build_version = build;
  json row = testing::release_row();
  row["build_version"] = build;
  json manifest = w.manifest;
  manifest["regions"][0]["active"] = {row};
  const std::string origin = "http://origin.invalid" + prefix;
  w.extra_routes["/repos/Harnova-AI/evil/quorvel-zentora/releases/tags/v1.0.0"] =
      served(json{{"tag_name", "v1.0.0"},
                  {"html_url", origin + "/evil/quorvel-zentora/releases/tag/v1.0.0"},
                  {"assets", {{{"name", "zentora-edge-attest.json"}, {"browser_download_url", origin + "/evil/manifest.json"}},
                              {{"name", "SHA256SUMS"}, {"browser_download_url", origin + "/evil/SHA256SUMS"}}}}}
                 .dump());
  w.extra_routes["/evil/manifest.json"] = served(manifest.dump());
  w.extra_routes["/evil/SHA256SUMS"] = served(kCode + "  edge\n");
  return w;
}

TEST(EndpointRunInputs, HostileBuildVersionsAreRefusedBeforeAnyCodeHostRequest) {
  const struct {
    const char* name;
    std::string build;
    std::string shown;  // as the error quotes it
  } cases[] = {
      {"parent folders to another repository", "1.0.0/../../../../evil/quorvel-zentora/releases/tags/v1.0.0",
       R"("1.0.0/../../../../evil/quorvel-zentora/releases/tags/v1.0.0")"},
      {"query", "1.0.0?/../../../../evil", R"("1.0.0?/../../../../evil")"},
      {"fragment", "1.0.0#", R"("1.0.0#")"},
      {"escaped slashes", "1.0.0%2F..%2F..", R"("1.0.0%2F..%2F..")"},
      {"absolute path", "/evil/quorvel-zentora", R"("/evil/quorvel-zentora")"},
      {"header injection", "1.0.0\r\nHost: evil", R"("1.0.0\r\nHost: evil")"},
      {"latest by name", "latest", R"("latest")"},
      {"empty dot part", "1..0", R"("1..0")"},
      {"non-ASCII slash", "1.0.0\u2215..", R"("1.0.0\u2215..")"},
      {"too long", "1." + std::string(100, '0'), "\"1." + std::string(78, '0') + "\"..."},
  };
  std::vector<World> worlds;
  json routes = json::object();
  for (const auto& c : cases) {
    const std::string prefix = "/case" + std::to_string(worlds.size() + 1);
    worlds.push_back(claiming(c.build, prefix));
    testing::add_routes(routes, worlds.back(), prefix);
  }
  testing::HttpTestServer site(routes);
  for (std::size_t i = 0; i < worlds.size(); ++i) {
    const auto& c = cases[i];
    auto result = testing::run(worlds[i], site, "/case" + std::to_string(i + 1));
    ASSERT_FALSE(result.report.ok()) << c.name << ": accepted with trust source " << result.report->trust_source;
    EXPECT_EQ(result.report.error_message(), "policy: edge build_version " + c.shown +
                                                 " is not a version such as 1.4.2; it was not looked up on the code host")
        << c.name;
    std::filesystem::remove_all(result.floors);
  }
  const auto requests = site.requests();
  EXPECT_EQ(count_requests(requests, "/repos/"), 0U);
  EXPECT_EQ(count_requests(requests, "/evil/"), 0U);
  EXPECT_EQ(count_requests(requests, "/releases/download/"), 0U);
}

TEST(EndpointRunInputs, VersionFormsStillVerify) {
  for (const std::string build : {"1.0.0", "v1.0.0", " 1.0.0 "}) {
    World w;
    w.build_version = build;
    w.manifest["regions"][0]["active"][0]["build_version"] = build;
    auto result = testing::run_one(w);
    ASSERT_TRUE(result.report.ok()) << build << ": " << result.report.error_message();
    EXPECT_EQ(result.report->trust_source, "github") << build;
    std::filesystem::remove_all(result.floors);
  }
}

// A failing code host (and a hosted manifest that fails too) is asked once per tag form, not
// seven times.
TEST(EndpointRunInputs, EachTagIsLookedUpOnce) {
  const struct {
    std::string build;
    std::size_t lookups;
  } cases[] = {{"1.0.0", 1}, {"v1.0.0", 1}, {"1.0.0.7", 2}, {"1.0.0-rc1", 1}};
  for (const auto& c : cases) {
    World w;
    w.build_version = c.build;
    w.code_host_down = true;
    w.manifest_signature = std::string(128, '0');
    json routes = json::object();
    testing::add_routes(routes, w, "/only");
    testing::HttpTestServer site(routes);
    auto result = testing::run(w, site, "/only");
    ASSERT_FALSE(result.report.ok()) << c.build;
    EXPECT_EQ(result.report.error_message(), "manifest: Ed25519 signature invalid") << c.build;
    const auto requests = site.requests();
    EXPECT_EQ(count_requests(requests, "/repos/Harnova-AI/quorvel-zentora/releases/tags/"), c.lookups) << c.build;
    EXPECT_EQ(count_requests(requests, "/zentora-attestation/global/manifest.json"), c.lookups) << c.build;
    std::filesystem::remove_all(result.floors);
  }
}

// Every request gets at most what is left of the run's limit, and none starts after it.
TEST(EndpointRunInputs, TheWholeRunEndsWithinItsTimeLimit) {
  struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    std::vector<long> limits;  // each GET's time limit, in seconds
  };
  auto clock = std::make_shared<FakeClock>();
  World w;
  // The code host answers each GET only after 35 s.
  w.adjust = [clock](VerifyEnvironment& env) {
    env.clock = [clock] { return clock->now; };
    env.time_limit = std::chrono::seconds(90);
    env.manifest.http = [clock, inner = env.manifest.http](const HttpGetRequest& request) {
      clock->limits.push_back(request.timeout_seconds);
      clock->now += std::chrono::seconds(35);
      return inner(request);
    };
  };
  auto result = testing::run_one(w);
  ASSERT_FALSE(result.report.ok());
  EXPECT_TRUE(result.report.error_message().starts_with("http: GET ") &&
              result.report.error_message().ends_with("/golden/manifest.json: verification did not finish within 90 s"))
      << result.report.error_message();
  EXPECT_EQ(clock->limits, (std::vector<long>{60, 55, 20}));
  EXPECT_FALSE(std::filesystem::exists(result.floors / "zentora-edge.epoch"));
  std::filesystem::remove_all(result.floors);
}

}  // namespace
}  // namespace zentora_attest
