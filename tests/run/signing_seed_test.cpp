// The envelope-signing seed file: where it is looked for, what counts as absent, what is fatal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/run/run_app.hpp"
#include "app/run/signing_seed.hpp"
#include "quorvel/codec.hpp"
#include "shell/headless/headless_shell.hpp"

namespace fs = std::filesystem;

namespace quorvel::app {
namespace {

// RFC 8032, test 1.
constexpr const char* kSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The public key that belongs to kSeed in the same test vector. Comparing against it shows that
// the seed was decoded to the right bytes, not just accepted.
constexpr const char* kPublic = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Gives each test two empty folders: resources_, which is searched first, and fallback_, which is
// passed only by the tests that want a second place to look.
class SeedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test name
    // separates the tests within one process.
    root_ = fs::temp_directory_path() / ("qv-seed-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // The assignment inside the call sets the member and creates the folder in one step.
    fs::create_directories(resources_ = root_ / "exe");
    fs::create_directories(fallback_ = root_ / "dev");
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& dir, const std::string& content) {
    // Binary mode keeps line endings as given, which the CRLF row depends on. The temporary stream
    // is closed at the end of the statement, so the content is in the file before it is loaded.
    std::ofstream(dir / kSigningSeedFileName, std::ios::binary) << content;
  }
  fs::path root_, resources_, fallback_;
};

TEST_F(SeedFiles, ReadsAndValidatesAsTheTableSays) {
  const std::string upper = [] {
    std::string s = kSeed;
    for (auto& c : s) c = static_cast<char>(std::toupper(c));
    return s;
  }();
  // Loading has two stages. has_text says whether the file yields text at all, and valid whether
  // that text is a seed. White space around the text is trimmed, including U+00A0 and U+3000, but
  // a byte order mark is kept and makes the seed invalid. The "non_hex" and "0x_prefix" rows are
  // exactly 64 characters long, so they fail on their characters and not on their length.
  struct Row {
    const char* name;
    std::string content;
    bool has_text;
    bool valid;
  } rows[] = {
      {"lower_lf", std::string(kSeed) + "\n", true, true},
      {"upper_crlf", upper + "\r\n", true, true},
      {"nbsp_and_tabs", "\xC2\xA0\t" + std::string(kSeed) + " \xE3\x80\x80", true, true},
      {"63_digits", std::string(kSeed).substr(1), true, false},
      {"65_digits", std::string(kSeed) + "a", true, false},
      {"128_digits", std::string(kSeed) + kSeed, true, false},
      {"non_hex", std::string(kSeed).substr(1) + "g", true, false},
      {"inner_blank", std::string(kSeed).substr(0, 10) + " " + std::string(kSeed).substr(10), true, false},
      {"0x_prefix", "0x" + std::string(kSeed).substr(2), true, false},
      {"byte_order_mark", "\xEF\xBB\xBF" + std::string(kSeed), true, false},
      {"only_white_space", " \n\t ", false, false},
      {"not_utf8", std::string(kSeed) + "\xFF", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write(resources_, row.content);
    auto text = load_envelope_signing_seed(resources_, std::nullopt);
    ASSERT_EQ(text.has_value(), row.has_text);
    // Rows without text end here, as there is nothing to turn into a key.
    if (!text) continue;
    auto key = load_envelope_signing_key(*text);
    EXPECT_EQ(key.ok(), row.valid);
    if (key.ok()) {
      EXPECT_EQ(codec::hex_encode(key->public_key), kPublic);
    } else {
      EXPECT_EQ(key.error_message(), "KIV envelope signing seed must be 64 hex characters");
      // The message must not repeat the seed, which is a secret and could otherwise end up in a
      // log.
      EXPECT_EQ(key.error_message().find(kSeed), std::string::npos);
    }
  }
}

TEST_F(SeedFiles, FallbackIsUsedOnlyWhenTheResourceFolderYieldsNothing) {
  write(fallback_, kSeed);
  EXPECT_EQ(load_envelope_signing_seed(resources_, fallback_), std::optional<std::string>(kSeed));
  // A file with nothing but white space counts as absent, so the search goes on to the fallback
  // folder.
  write(resources_, "   \n");
  EXPECT_EQ(load_envelope_signing_seed(resources_, fallback_), std::optional<std::string>(kSeed));
  // Any other text ends the search, even if it is no valid seed. A damaged file is therefore
  // reported later instead of being hidden by the fallback.
  write(resources_, "abc");
  EXPECT_EQ(load_envelope_signing_seed(resources_, fallback_), std::optional<std::string>("abc"));
  // A folder that doesn't exist is treated like a missing file and gives nullopt.
  EXPECT_EQ(load_envelope_signing_seed(root_ / "nowhere", std::nullopt), std::nullopt);
}

TEST_F(SeedFiles, SetupFailsOnAnInvalidSeedAndRunsWithoutOne) {
  shell::Builder builder;
  shell::AppPaths paths;
  paths.resource_dir = resources_;
  shell::HeadlessShell shell(builder, std::make_shared<shell::AppContext>(), paths);
  // No seed file has been written yet, and setup succeeds without one.
  EXPECT_TRUE(setup_app(shell.app(), std::nullopt).ok());
  write(resources_, std::string(kSeed).substr(1));
  // The fallback holds a valid seed, but the 63 digits in the resource folder are found first, so
  // setup has to fail.
  write(fallback_, kSeed);
  auto status = setup_app(shell.app(), fallback_);
  EXPECT_EQ(status.error_message(), "KIV envelope signing seed must be 64 hex characters");
}

}  // namespace
}  // namespace quorvel::app
