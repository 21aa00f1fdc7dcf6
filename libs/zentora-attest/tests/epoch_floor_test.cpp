// Epoch floors in a temporary folder.
#include <gtest/gtest.h>

#include <map>

#include "quorvel/atomic_file.hpp"
#include "zentora_attest/epoch_floor.hpp"

namespace zentora_attest {
namespace {

// The lambda holds its own copy of the map, so it stays valid after env_of returns. A name that is
// absent gives nullopt, while a name set to "" gives an empty string; the folder tests below
// depend on that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

class EpochFloorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zentora-floor-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    root_ = dir;
    // Neither "a" nor "b" exists yet, so the first write has to create two levels of folders.
    env_ = env_of({{"QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR", (root_ / "a" / "b").string()}});
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Built from the same env_ that the tests hand to persist_epoch_floor, so checks by path and
  // raises by environment reach the same file.
  std::filesystem::path path() const { return epoch_floor_file_path("zentora-edge", env_); }
  void write(const std::string& content) { ASSERT_TRUE(quorvel::write_file_atomically(path(), content).ok()); }
  // Dereferences the read result unchecked, so call it only once the file exists.
  std::string content() const { return *quorvel::read_whole_file(path()); }

  std::filesystem::path root_;
  EnvLookup env_;
};

TEST(EpochFloorDir, FollowsTheEnvironment) {
  // A value that is not blank is taken as it is, spaces included, and wins over HOME.
  EXPECT_EQ(epoch_floor_dir(env_of({{"QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR", " /f "}, {"HOME", "/h"}})), " /f ");
  // Spaces alone count as unset, so the lookup moves on to XDG_STATE_HOME, and in the next case
  // from there to HOME.
  EXPECT_EQ(epoch_floor_dir(env_of({{"QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR", "  "}, {"XDG_STATE_HOME", "/s"}})),
            "/s/quorvel-zentora-attest");
  EXPECT_EQ(epoch_floor_dir(env_of({{"XDG_STATE_HOME", " "}, {"HOME", "/h"}})), "/h/.local/state/quorvel-zentora-attest");
  // An empty HOME is still used and yields a relative path. With no variables set, only the last
  // path component is checked.
  EXPECT_EQ(epoch_floor_dir(env_of({{"HOME", ""}})), ".local/state/quorvel-zentora-attest");
  EXPECT_EQ(epoch_floor_dir(env_of({})).filename(), "quorvel-zentora-attest");
  EXPECT_EQ(epoch_floor_file_path("golden-digests", env_of({{"HOME", "/h"}})),
            "/h/.local/state/quorvel-zentora-attest/golden-digests.epoch");
}

TEST_F(EpochFloorTest, NoFileMeansNoFloorAndRaiseCreatesTheFolders) {
  // A missing file passes the check, unlike an empty file, which counts as corrupt further down.
  EXPECT_TRUE(check_epoch_floor("zentora-edge", 1, path()).ok());
  ASSERT_TRUE(persist_epoch_floor("zentora-edge", 5, env_).ok());
  EXPECT_EQ(content(), "5\n");
}

TEST_F(EpochFloorTest, CheckAgainstStoredFloor) {
  write("5\n");
  EXPECT_TRUE(check_epoch_floor("zentora-edge", 5, path()).ok());
  EXPECT_TRUE(check_epoch_floor("zentora-edge", 6, path()).ok());
  auto below = check_epoch_floor("zentora-edge", 3, path());
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error_message(), "policy: zentora-edge epoch 3 is below persisted floor 5 (RB-04)");
}

TEST_F(EpochFloorTest, FloorNeverGoesDown) {
  // Raising to a lower or equal epoch reports success and leaves the file as it was; only 12,
  // above the stored 9, changes it.
  write("9\n");
  ASSERT_TRUE(persist_epoch_floor("zentora-edge", 4, env_).ok());
  EXPECT_EQ(content(), "9\n");
  ASSERT_TRUE(persist_epoch_floor("zentora-edge", 9, env_).ok());
  EXPECT_EQ(content(), "9\n");
  ASSERT_TRUE(persist_epoch_floor("zentora-edge", 12, env_).ok());
  EXPECT_EQ(content(), "12\n");
}

TEST_F(EpochFloorTest, ReadsLenientDecimal) {
  for (const char* text : {"0007\n", " +7 \r\n", "7"}) {
    write(text);
    auto floor = read_epoch_floor(path());
    ASSERT_TRUE(floor.ok()) << text;
    EXPECT_EQ(*floor, 7U) << text;
  }
}

TEST_F(EpochFloorTest, CorruptFileBlocksCheckAndRaise) {
  // 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer can hold, and "+" is a
  // sign without digits.
  for (const std::string text : {"", "  \n", "-1", "7 8", "abc", "18446744073709551616", "+"}) {
    write(text);
    // The error quotes the file's text without surrounding whitespace, so for "  \n" the message
    // ends right after the colon and space.
    std::string trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.erase(0, 1);
    const std::string expected = "policy: corrupt epoch floor " + path().string() + ": " + trimmed;
    auto check = check_epoch_floor("zentora-edge", 3, path());
    ASSERT_FALSE(check.ok()) << text;
    EXPECT_EQ(check.error_message(), expected);
    // A raise fails with the same text as a check, so it does not treat an unreadable floor as an
    // absent one.
    auto raise = persist_epoch_floor("zentora-edge", 3, env_);
    ASSERT_FALSE(raise.ok()) << text;
    EXPECT_EQ(raise.error_message(), expected);
  }
}

TEST_F(EpochFloorTest, EpochZero) {
  // The file is corrupt on purpose: the zero-epoch message must come out instead of the
  // corrupt-floor one.
  write("garbage");
  auto check = check_epoch_floor("golden-digests", 0, path());
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error_message(), "policy: golden-digests epoch 0 is invalid");
  auto raise = persist_epoch_floor("zentora-edge", 0, env_);
  ASSERT_FALSE(raise.ok());
  EXPECT_EQ(raise.error_message(), "policy: invalid epoch 0");
}

TEST_F(EpochFloorTest, FolderInPlaceOfTheFileIsAnIoError) {
  // Something exists at the path but cannot be read as a file, which must not pass for "no floor
  // yet". Only the start of the message is compared, up to the cause of the failure.
  std::filesystem::create_directories(path());
  auto check = check_epoch_floor("zentora-edge", 3, path());
  ASSERT_FALSE(check.ok());
  EXPECT_TRUE(check.error_message().starts_with("io: read epoch floor " + path().string() + ": "))
      << check.error_message();
}

}  // namespace
}  // namespace zentora_attest
