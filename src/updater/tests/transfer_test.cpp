// Feed and artifact downloads against the development server over https.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "test_release.hpp"
#include "updater/updater.hpp"

namespace quorvel::updater {
namespace {
namespace fs = std::filesystem;
using testing::HttpsDevServer;
using testing::TempDir;
using testing::TestSigner;
using testing::make_release_tarball;
using testing::read_text;
using testing::sha256_hex;
using testing::write_text;

// A 0.29.3 release, built, signed and served from one temporary folder as soon as it is
// constructed. dir is declared first because releases is derived from it; members are destroyed in
// reverse order, so the server goes before the folder it serves.
struct ServedRelease {
  TempDir dir;
  fs::path releases = dir.path() / "releases";
  std::string artifact_bytes;
  std::unique_ptr<HttpsDevServer> server;
  TestSigner signer;

  ServedRelease() {
    fs::create_directories(releases);
    const fs::path made = make_release_tarball(dir.path() / "build", "0.29.3");
    artifact_bytes = read_text(made);
    fs::copy_file(made, releases / "quorvel-0.29.3.tar.gz");
    // The server has to exist before latest.json is written: the feed text holds the artifact's
    // address, which comes from server->url().
    server = std::make_unique<HttpsDevServer>(dir.path(), releases);
    write_text(releases / "latest.json", feed_json(artifact_bytes.size(), sha256_hex(artifact_bytes)));
  }
  std::string artifact_url() const { return server->url() + "/downloads/updater/quorvel-0.29.3.tar.gz"; }
  // Size and hash are taken as given while the signature is made over the real bytes, so either
  // can be announced wrongly without touching the signature.
  std::string feed_json(std::uint64_t size, const std::string& sha) const {
    return R"({"version":"0.29.3","notes":"Faster start","pub_date":"2026-12-17T08:00:00Z","platforms":{"desktop-linux-x86_64":{"url":")" +
           artifact_url() + R"(","signature":")" + signer.sign(artifact_bytes) + R"(","size":)" + std::to_string(size) +
           R"(,"sha256":")" + sha + R"("}}})";
  }
  // The installed version given here, 0.29.2, is below the served 0.29.3; with an equal one the
  // feed would parse but offer nothing.
  UpdaterConfig config() const {
    return UpdaterConfig{server->url() + "/downloads/updater/latest.json", signer.public_key_setting(),
                         server->ca_file(), "0.29.2"};
  }
};

TEST(TransferTest, FeedAndArtifactComeOverHttps) {
  ServedRelease served;
  auto offer = fetch_update_feed(served.config());
  ASSERT_TRUE(offer) << offer.error_message();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.29.3");

  std::uint64_t announced = 0, received = 0, pieces = 0;
  DownloadProgress progress{[&](std::uint64_t total) { announced = total; },
                            [&](std::uint64_t n) { received += n, ++pieces; }};
  const fs::path target = served.dir.path() / "download";
  const auto done = download_artifact(**offer, target, FetchOptions{served.server->ca_file()}, progress);
  ASSERT_TRUE(done) << done.error_message();
  EXPECT_EQ(announced, served.artifact_bytes.size());
  EXPECT_EQ(received, served.artifact_bytes.size());
  EXPECT_GE(pieces, 1u);
  EXPECT_EQ(read_text(target), served.artifact_bytes);

  // Without the test authority the server is not trusted; plain http is refused outright.
  auto untrusted = served.config();
  untrusted.ca_file.clear();
  EXPECT_FALSE(fetch_update_feed(untrusted));
  auto plain = served.config();
  plain.endpoint = "http" + plain.endpoint.substr(5);
  const auto refused = fetch_update_feed(plain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error_message(), "update feed could not be fetched: update address must be https");
}

TEST(TransferTest, BadDownloadsLeaveNoFileBehind) {
  ServedRelease served;
  const UpdateOffer good = **parse_update_feed(
      served.feed_json(served.artifact_bytes.size(), sha256_hex(served.artifact_bytes)), kLinuxPlatformKey, "0.29.2");
  // The prefix tells where the refusal happens: 10 bytes too many announced passes the transfer
  // and fails the final size check, 10 too few stops in write_file, and a 404 is noticed once the
  // transfer has ended.
  struct Case {
    const char* name;
    UpdateOffer offer;
    const char* error_prefix;
  } cases[] = {
      {"hash differs", [&] { auto o = good; o.sha256_hex = std::string(64, '0'); return o; }(),
       "update artifact hash does not match"},
      {"shorter than announced", [&] { auto o = good; o.size += 10; return o; }(), "update artifact size does not match"},
      {"longer than announced", [&] { auto o = good; o.size -= 10; return o; }(), "update download failed"},
      {"connection cut", [&] { auto o = good; o.url += "?devserverFault=cut"; return o; }(), "update download failed"},
      {"missing", [&] { auto o = good; o.url = served.server->url() + "/downloads/updater/nothing.tar.gz"; return o; }(),
       "update download failed: HTTP status 404"},
  };
  for (const auto& c : cases) {
    // The cases share this path, and download_artifact opens it with O_EXCL, so a file left by one
    // case would get in the way of the next.
    const fs::path target = served.dir.path() / "download";
    const auto done = download_artifact(c.offer, target, FetchOptions{served.server->ca_file()}, {});
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error_message().starts_with(c.error_prefix)) << c.name << ": " << done.error_message();
    EXPECT_FALSE(fs::exists(target)) << c.name;
  }
}

TEST(TransferTest, FullDiskFailsTheDownloadAndRemovesIt) {
  ServedRelease served;
  const UpdateOffer offer = **parse_update_feed(
      served.feed_json(served.artifact_bytes.size(), sha256_hex(served.artifact_bytes)), kLinuxPlatformKey, "0.29.2");
  // A file-size limit below the artifact's size: writes past it fail as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Half the artifact fits, so the transfer gets under way and fails with a partly written file to
  // remove. SIGXFSZ is ignored above because its default action would end the process instead of
  // letting write return an error.
  limited.rlim_cur = served.artifact_bytes.size() / 2;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  const fs::path target = served.dir.path() / "download";
  const auto done = download_artifact(offer, target, FetchOptions{served.server->ca_file()}, {});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The checks wait until the old limit is back: ASSERT_FALSE returns from the test at once, and
  // the limit holds for the whole process.
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error_message().starts_with("update download failed: ")) << done.error_message();
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace quorvel::updater
