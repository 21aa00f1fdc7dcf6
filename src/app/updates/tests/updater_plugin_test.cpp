// The updater plugin as the page reaches it: through the shell's call routing, against the
// development server over https serving a feed and a signed artifact.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "app/updates/updater_plugin.hpp"
#include "config/app_context.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/headless/headless_shell.hpp"
#include "test_release.hpp"

namespace quorvel::app::updates {
namespace {
namespace fs = std::filesystem;
using shell::Json;
using updater::testing::HttpsDevServer;
using updater::testing::TestSigner;
using updater::testing::make_install_tree;
using updater::testing::make_release_tarball;
using updater::testing::read_text;
using updater::testing::write_text;

// Hex text of the digest for the feed's sha256 field. SHA-256 yields exactly 32 bytes, so the span
// is fixed and n is not read.
std::string sha256_hex(std::string_view data) {
  std::uint8_t digest[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  return codec::hex_encode(std::span<const std::uint8_t>(digest, 32));
}

struct Harness {
  fs::path work;
  fs::path root;
  fs::path releases;
  TestSigner signer;
  // The bytes that publish() describes. A test that swaps the served tarball must assign this too,
  // or the feed's size and hash no longer match the file.
  std::string artifact;
  std::unique_ptr<HttpsDevServer> server;
  std::unique_ptr<shell::HeadlessShell> shell;
  shell::Builder builder;

  // An empty override configures the signer's own key. Any other value makes the plugin expect
  // that key while the artifact is still signed by signer.
  explicit Harness(const std::string& pubkey_override = "") {
    std::string pattern = (fs::temp_directory_path() / "quorvel-updater-plugin-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable string.
    work = ::mkdtemp(pattern.data());
    root = work / "apps" / "quorvel";
    releases = work / "releases";
    make_install_tree(root, "0.29.2");
    fs::create_directories(releases);
    artifact = read_text(make_release_tarball(work / "build", "0.29.3"));
    write_text(releases / "quorvel-0.29.3.tar.gz", artifact);
    // The server has to exist before publish(), which writes its URL into the feed.
    server = std::make_unique<HttpsDevServer>(work, releases);
    publish(signer.sign(artifact));

    // The updater and the platform plugins share one table, so an id handed out by a check can be
    // closed through another plugin.
    auto resources = std::make_shared<shell::ResourceTable>();
    builder.plugin(make_updater_plugin(
        UpdaterPluginSettings{server->url() + "/downloads/updater/latest.json",
                              pubkey_override.empty() ? signer.public_key_setting() : pubkey_override,
                              server->ca_file()},
        resources, std::make_shared<AsyncRuntime>()));
    for (auto& p : shell::make_platform_plugins(resources)) builder.plugin(std::move(p));
    auto context = config::app_context(shell::EmbeddedAssetTable{});
    shell::AppPaths paths;
    paths.executable = root / "bin" / "quorvel";
    shell = std::make_unique<shell::HeadlessShell>(builder, std::make_shared<shell::AppContext>(std::move(context).value()),
                                                    paths);
  }
  ~Harness() {
    // The shell goes before the server its plugin talks to, and the folder both use goes last. A
    // failed removal lands in ec instead of being thrown from the destructor.
    shell.reset();
    server.reset();
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  // Rewrites the feed from the current artifact, taking size and hash from it but the signature
  // from the caller, so the two can be made to disagree. The signature is pasted in as is and must
  // hold nothing that JSON would need escaped.
  void publish(const std::string& signature) {
    write_text(releases / "latest.json",
               R"({"version":"0.29.3","notes":"Faster start","pub_date":"2026-12-17T08:00:00Z","platforms":{"desktop-linux-x86_64":{"url":")" +
                   server->url() + R"(/downloads/updater/quorvel-0.29.3.tar.gz","signature":")" + signature +
                   R"(","size":)" + std::to_string(artifact.size()) + R"(,"sha256":")" + sha256_hex(artifact) + R"("}}})");
  }
  std::string installed_version() const { return read_text(root / "share" / "quorvel" / "VERSION"); }
  // Runs a check that must find 0.29.3 and returns its resource id. Each call makes the plugin add
  // a new offer to the table, so ids from earlier calls are separate handles.
  std::uint32_t check() {
    auto answer = shell->call("plugin:updater|check", Json::object());
    EXPECT_TRUE(answer.ok) << answer.text;
    const auto metadata = Json::parse(answer.text);
    EXPECT_EQ(metadata["currentVersion"], "0.29.2");
    EXPECT_EQ(metadata["version"], "0.29.3");
    EXPECT_EQ(metadata["body"], "Faster start");
    EXPECT_EQ(metadata["rawJson"]["version"], "0.29.3");
    return metadata["rid"].get<std::uint32_t>();
  }
  // The channel travels as text, for example "__CHANNEL__:7", and its messages are read back with
  // channel_messages(7). The answer is returned unchecked because some tests expect a refusal.
  shell::HeadlessShell::Answer install(std::uint32_t rid, std::uint32_t channel = 7) {
    return shell->call("plugin:updater|download_and_install",
                       Json{{"onEvent", "__CHANNEL__:" + std::to_string(channel)}, {"rid", rid}});
  }
};

TEST(UpdaterPluginTest, InstallsTheSignedUpdateWithStartedProgressFinished) {
  Harness h;
  const auto answer = h.install(h.check());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(h.installed_version(), "0.29.3\n");

  const auto messages = h.shell->channel_messages(7);
  // The least possible run is Started, one Progress and Finished.
  ASSERT_GE(messages.size(), 3u);
  const Json started{{"event", "Started"}, {"data", {{"contentLength", h.artifact.size()}}}};
  const Json finished{{"event", "Finished"}};
  EXPECT_EQ(Json::parse(messages.front()), started);
  EXPECT_EQ(Json::parse(messages.back()), finished);
  std::uint64_t total = 0;
  // Walks only the messages between the first and the last: with five messages, i runs from 1 to
  // 3. Each Progress carries the size of its own chunk, not a running total, so the sum must equal
  // the artifact's size.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    const auto m = Json::parse(messages[i]);
    EXPECT_EQ(m["event"], "Progress");
    total += m["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(total, h.artifact.size());

  // The replaced version is kept until the new one has started.
  EXPECT_TRUE(fs::exists(h.work / "apps" / "quorvel.previous"));
  // Plays the part of the new version's first start, which drops the replaced one.
  finish_previous_update_of(h.root / "bin" / "quorvel");
  EXPECT_FALSE(fs::exists(h.work / "apps" / "quorvel.previous"));
}

// Both cases fail on the signature, but with different errors: in one the configured key is not
// the signer's, in the other the key fits and the bytes do not.
TEST(UpdaterPluginTest, RefusesAnArtifactSignedForAnotherKeyOrTampered) {
  TestSigner stranger;
  struct Case {
    const char* name;
    bool wrong_key;
    const char* error;
  } cases[] = {
      {"wrong key configured", true, "update signature was made with another key"},
      {"tampered artifact", false, "update signature does not verify"},
  };
  for (const auto& c : cases) {
    Harness h(c.wrong_key ? stranger.public_key_setting() : "");
    if (!c.wrong_key) {
      // The served bytes differ from the signed ones, but size and hash match what is served.
      std::string tampered = h.artifact;
      // Flips a single bit, so the length stays the same while the content differs; 0x41 would
      // become 0x61, for example.
      tampered[tampered.size() / 3] ^= 0x20;
      // The signature is made over the untouched bytes, before h.artifact is replaced. publish()
      // then computes size and hash from the tampered ones, which leaves the signature as the only
      // thing that can fail.
      const auto signature = h.signer.sign(h.artifact);
      h.artifact = tampered;
      write_text(h.releases / "quorvel-0.29.3.tar.gz", tampered);
      h.publish(signature);
    }
    const auto answer = h.install(h.check());
    ASSERT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.error) << c.name;
    // A refused update must leave the old version in place and no leftover folder beside it.
    EXPECT_EQ(h.installed_version(), "0.29.2\n") << c.name;
    EXPECT_FALSE(fs::exists(h.work / "apps" / ".quorvel.update")) << c.name;
    EXPECT_FALSE(fs::exists(h.work / "apps" / "quorvel.previous")) << c.name;
  }
}

// Covers a closed handle, a missing channel and a feed without a newer version.
TEST(UpdaterPluginTest, HandlesAndNothingNewer) {
  Harness h;
  const auto rid = h.check();
  EXPECT_TRUE(h.shell->call("plugin:resources|close", Json{{"rid", rid}}).ok);
  // The id was valid until the close above, so this error shows that closing really dropped the
  // offer.
  const auto closed = h.install(rid);
  ASSERT_FALSE(closed.ok);
  EXPECT_EQ(closed.text, "resource id " + std::to_string(rid) + " is invalid");
  // A fresh id is needed because the plugin checks rid before onEvent; the closed one would be
  // refused for the wrong reason.
  const auto no_channel = h.shell->call("plugin:updater|download_and_install", Json{{"rid", h.check()}});
  EXPECT_FALSE(no_channel.ok);

  // The feed now names the installed version, so the check succeeds with a JSON null instead of an
  // offer.
  write_text(h.releases / "latest.json", R"({"version":"0.29.2","platforms":{}})");
  const auto none = h.shell->call("plugin:updater|check", Json::object());
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(none.text, "null");
}

}  // namespace
}  // namespace quorvel::app::updates
