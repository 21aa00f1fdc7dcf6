// Code-host provenance helpers: SHA256SUMS, the code-hash cross-check, tags and URLs.
#include <gtest/gtest.h>

#include "http_test_server.hpp"
#include "quorvel/codec.hpp"
#include "zentora_attest/provenance.hpp"

namespace zentora_attest {
namespace {

// Checks the helpers that parse a SHA256SUMS list, look for a code hash in it, and turn a release
// tag into a lookup on the code host. A hash missing from the supplied list leads to a second
// list, fetched by build version, and the tag rule decides whether that fetch happens at all.
// Tests of the fetch point CodeHost at a local HTTP server, so they need no network. Error texts
// are compared literally, so rewording one fails here.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

TEST(Sha256Sums, ParsingRules) {
  // The input mixes a CRLF comment, a blank line, an indented upper-case digest, a "*" before the
  // file name and a digest with no name. Digests come out in lower case and in file order, and the
  // repeated kB is kept.
  auto sums = parse_sha256sums("# comment\r\n\n  " + std::string(64, 'A') + "  file-a\r\n" + kB + " *file-b\n" + kB + "\n");
  ASSERT_TRUE(sums.ok()) << sums.error_message();
  EXPECT_EQ(*sums, (std::vector<std::string>{kA, kB, kB}));
  EXPECT_TRUE(parse_sha256sums("").value().empty());
  // Dropping one character leaves 63 digits instead of 64. The error quotes the digest but not the
  // file name.
  EXPECT_EQ(parse_sha256sums(kA.substr(1) + "  f\n").error_message(), "manifest: SHA256SUMS: bad digest " + kA.substr(1));
}

TEST(Sha256Sums, CodeHashListed) {
  // No list at all passes, while a list that is present but empty is refused.
  EXPECT_TRUE(check_code_hash_listed(kA, std::nullopt).ok());
  EXPECT_EQ(check_code_hash_listed(kA, std::vector<std::string>{}).error_message(), "policy: SHA256SUMS is empty");
  EXPECT_TRUE(check_code_hash_listed(std::string(64, 'A'), std::vector<std::string>{kA}).ok());
  EXPECT_EQ(check_code_hash_listed(kA, std::vector<std::string>{kB}).error_message(),
            "policy: edge code_hash " + kA + " not present in GitHub release SHA256SUMS");
}

TEST(Sha256Sums, SecondListByTheBuildVersionTag) {
  testing::HttpTestServer server(nlohmann::json{
      {"/Harnova-AI/quorvel-zentora/releases/download/v1.2.3/SHA256SUMS",
       {{"status", 200}, {"body_hex", quorvel::codec::hex_encode(quorvel::codec::as_bytes(kA + "  edge\n"))}}}});
  CodeHost host;
  host.web_origin = server.origin();
  // The supplied list holds only kB, so the lookup moves on to the release of the build version.
  // "1.2.3" gains a "v" to reach the v1.2.3 route.
  EXPECT_TRUE(check_code_hash_in_release_sums(host, kA, "1.2.3", "Harnova-AI", "quorvel-zentora", std::vector<std::string>{kB}).ok());
  // "v9" keeps its single "v" and has no route on the server, so the fetch fails. Only the start
  // is compared, up to where the HTTP error text begins.
  auto missing = check_code_hash_in_release_sums(host, kA, "v9", "Harnova-AI", "quorvel-zentora", std::vector<std::string>{kB});
  EXPECT_TRUE(missing.error_message().starts_with("policy: edge code_hash " + kA + " not in latest SHA256SUMS and failed to fetch " +
                                                  server.origin() + "/Harnova-AI/quorvel-zentora/releases/download/v9/SHA256SUMS: http: GET "))
      << missing.error_message();
}

TEST(ReleaseTags, OnlyVersionFormsAreLookedUp) {
  for (const char* tag : {"v1.2.3", "1.2.3", "v1.2.3-rc.1", "v1.2.3+build.7", "v0.11.1", "v10", "1.2.3.4_5"}) {
    EXPECT_TRUE(is_release_version_tag(tag)) << tag;
  }
  // A tag becomes part of a URL path, so slashes, "?", "#", "%" and backslashes are refused. So
  // are empty parts between dots and trailing blanks or newlines, because this check does not
  // trim.
  for (const char* tag : {"", "v", "vv1.2.3", "latest", "v1.2.3/../../other/repo", "v1.2.3?x", "v1.2.3#", "v1.2.3%2F",
                          "v1..2", "v1.2.", ".1.2", "v1.2.3 ", "v1.2.3\n", "/v1.2.3", "v1.2.3\\x", "-1.2.3"}) {
    EXPECT_FALSE(is_release_version_tag(tag)) << tag;
  }
  // One digit plus kMaxReleaseTagLength - 1 zeros is exactly the longest tag accepted; the next
  // line is one character over.
  EXPECT_TRUE(is_release_version_tag("1" + std::string(kMaxReleaseTagLength - 1, '0')));
  EXPECT_FALSE(is_release_version_tag("1" + std::string(kMaxReleaseTagLength, '0')));
  // The text begins with a valid version, so matching only a prefix would let it through.
  EXPECT_EQ(resolve_github_release_tag(std::string("v1.0.0/../../../other/repo"), false).error_message(),
            "policy: release tag \"v1.0.0/../../../other/repo\" is not a version such as v1.4.2; it was not looked up on "
            "the code host");
}

TEST(Sha256Sums, AHostileBuildVersionIsNotLookedUp) {
  testing::HttpTestServer server(nlohmann::json::object());
  CodeHost host;
  host.web_origin = server.origin();
  auto refused = check_code_hash_in_release_sums(host, kA, "1.2.3/../../../other", "Harnova-AI", "quorvel-zentora",
                                                 std::vector<std::string>{kB});
  EXPECT_EQ(refused.error_message(), "policy: edge code_hash " + kA +
                                         " not in latest SHA256SUMS, and the edge's build_version \"1.2.3/../../../other\" is "
                                         "not a version such as 1.4.2, so no other release was looked up");
  // The error text alone would not prove that nothing was sent; the server's request record does.
  EXPECT_TRUE(server.requests().empty());
}

TEST(ReleaseTags, ResolutionUrlsAndRefusals) {
  // An absent or blank tag resolves to the pinned default, and blanks around a real tag are
  // trimmed before the version check.
  EXPECT_EQ(*resolve_github_release_tag(std::nullopt, false), "v0.11.1");
  EXPECT_EQ(*resolve_github_release_tag(std::string("  "), false), "v0.11.1");
  EXPECT_EQ(*resolve_github_release_tag(std::string(" v1.0.0 "), false), "v1.0.0");
  // The second argument permits "latest", which is otherwise refused with its own message rather
  // than the general version one.
  EXPECT_EQ(*resolve_github_release_tag(std::string("latest"), true), "latest");
  EXPECT_EQ(resolve_github_release_tag(std::string("latest"), false).error_message(),
            "policy: releases/latest is refused (RB-04); pass --github-tag vX.Y.Z");
  const CodeHost host;
  // "latest" has its own API path outside tags/, while an empty tag falls back to the default
  // version.
  EXPECT_EQ(github_release_api_url(host, "o", "r", std::string("latest")), "https://api.github.com/repos/o/r/releases/latest");
  EXPECT_EQ(github_release_api_url(host, "o", "r", std::string("")), "https://api.github.com/repos/o/r/releases/tags/v0.11.1");
  EXPECT_EQ(refuse_latest_release_url("https://x/o/r/releases/latest/download/m.json").error_message(),
            "policy: mutable releases/latest URL refused (RB-04): https://x/o/r/releases/latest/download/m.json");
  EXPECT_TRUE(refuse_latest_release_url("https://x/o/r/releases/Latest").ok());
  EXPECT_EQ(github_release_fallback_notice(host, "o", "r", std::nullopt),
            "GitHub Releases were unreachable; used the quorvel.ai signed allowlist as a network fallback. When you can reach "
            "GitHub, open https://github.com/o/r/releases and confirm the release asset zentora-edge-attest.json (and "
            "SHA256SUMS) lists the same build_version / code_hash / measurement as this result.");
}

}  // namespace
}  // namespace zentora_attest
