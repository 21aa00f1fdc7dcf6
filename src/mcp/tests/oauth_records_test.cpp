/*
 * Runs OAuthRecordStore against a real temporary folder and a secret store kept in memory. Looking
 * into both places after a call shows where a record went: new ones belong in the secret store
 * alone, while plain files are read as a fallback and cleared by set and remove. The key rule is
 * also tested by itself, including its exact length limit.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "mcp.hpp"

namespace {

namespace fs = std::filesystem;
using quorvel::Result;
using quorvel::Status;
using quorvel::mcp::OAuthRecordSecrets;
using quorvel::mcp::OAuthRecordStore;

// Stands in for the protected storage. The map is public so that tests can look at it directly,
// without the lock, which is fine while a test runs on one thread.
class MemorySecrets : public OAuthRecordSecrets {
 public:
  Result<std::optional<std::string>> load(const std::string& name) override {
    std::lock_guard lock(mutex_);
    auto it = values.find(name);
    // An absent name is a success with an empty optional, not an error; this is what sends get on
    // to the plain file.
    if (it == values.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  Status store(const std::string& name, std::string_view value) override {
    std::lock_guard lock(mutex_);
    values[name] = std::string(value);
    return {};
  }
  Status erase(const std::string& name) override {
    std::lock_guard lock(mutex_);
    values.erase(name);
    return {};
  }
  std::map<std::string, std::string> values;

 private:
  std::mutex mutex_;
};

class McpOAuthRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's folder.
    dir_ = fs::temp_directory_path() / ("quorvel-oauth-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers and does not create the folder, which KeyCheckedBeforeAnyFileAccess relies
    // on.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  MemorySecrets secrets_;
};

const std::string kKey = "quorvel.mcp.oauth.v1:0a1b2c3d";

TEST(McpOAuthKey, Rule) {
  struct Case {
    std::string key;
    bool ok;
  };
  const Case cases[] = {
      {"quorvel.mcp.oauth.v1:", true},
      {kKey, true},
      {"quorvel.mcp.oauth.v1:" + std::string(58, 'a'), true},   // 79 bytes
      {"quorvel.mcp.oauth.v1:" + std::string(59, 'a'), false},  // 80 bytes
      {"quorvel.mcp.oauth.v1:a/b", false},
      {"quorvel.mcp.oauth.v1:a_b", false},
      {"quorvel.mcp.oauth.v2:abc", false},
      {"quorvel.mcp.oauth.v1", false},
      {"quorvel.mcp.oauth.v1:..", true},  // dots are allowed; still one file name below the folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto st = quorvel::mcp::check_mcp_oauth_key(c.key);
    EXPECT_EQ(st.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(st.error_message(), "mcp_oauth_key_rejected");
    }
  }
}

TEST_F(McpOAuthRecords, SetGetDeleteThroughProtectedStorage) {
  OAuthRecordStore store(dir_, secrets_);
  auto none = store.get(kKey);
  ASSERT_TRUE(none.ok()) << none.error_message();
  EXPECT_FALSE(none->has_value());
  // Removing a record that does not exist succeeds.
  EXPECT_TRUE(store.remove(kKey).ok());

  ASSERT_TRUE(store.set(kKey, R"({"accessToken":"t"})").ok());
  EXPECT_EQ(secrets_.values.at(kKey), R"({"accessToken":"t"})");
  EXPECT_FALSE(fs::exists(store.plain_record_dir() / kKey));  // never written in the clear
  // The first star opens the Result, the second the optional inside it.
  EXPECT_EQ(**store.get(kKey), R"({"accessToken":"t"})");

  struct stat st {};
  ASSERT_EQ(::stat(store.plain_record_dir().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(store.remove(kKey).ok());
  EXPECT_FALSE(store.get(kKey)->has_value());
}

TEST_F(McpOAuthRecords, SizeLimit) {
  OAuthRecordStore store(dir_, secrets_);
  EXPECT_TRUE(store.set(kKey, std::string(65536, 'v')).ok());
  EXPECT_EQ(store.set(kKey, std::string(65537, 'v')).error_message(), "mcp_oauth_record_too_large");
  // The rejected write left the earlier value in place.
  EXPECT_EQ(secrets_.values.at(kKey).size(), 65536u);
}

TEST_F(McpOAuthRecords, KeyCheckedBeforeAnyFileAccess) {
  OAuthRecordStore store(dir_, secrets_);
  EXPECT_EQ(store.get("other:key").error_message(), "mcp_oauth_key_rejected");
  EXPECT_EQ(store.set("other:key", "v").error_message(), "mcp_oauth_key_rejected");
  EXPECT_EQ(store.remove("other:key").error_message(), "mcp_oauth_key_rejected");
  // The store creates its folder on first use, so a missing folder proves that the three calls
  // stopped at the key.
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(McpOAuthRecords, PlainRecordsOfEarlierVersionsAreStillReadThenMovedOut) {
  OAuthRecordStore store(dir_, secrets_);
  fs::create_directories(store.plain_record_dir());
  // The temporary stream closes at the end of the statement, so the text is on disk before get
  // reads it.
  std::ofstream(store.plain_record_dir() / kKey) << "plain record";
  EXPECT_EQ(**store.get(kKey), "plain record");

  ASSERT_TRUE(store.set(kKey, "protected record").ok());
  EXPECT_FALSE(fs::exists(store.plain_record_dir() / kKey));
  EXPECT_EQ(**store.get(kKey), "protected record");

  // Puts a plain file beside the protected record. Had remove cleared the secret store alone, the
  // get below would return "stale".
  std::ofstream(store.plain_record_dir() / kKey) << "stale";
  ASSERT_TRUE(store.remove(kKey).ok());
  EXPECT_FALSE(fs::exists(store.plain_record_dir() / kKey));
  EXPECT_FALSE(store.get(kKey)->has_value());
}

TEST_F(McpOAuthRecords, PlainRecordThatIsNotTextFails) {
  OAuthRecordStore store(dir_, secrets_);
  fs::create_directories(store.plain_record_dir());
  // Neither byte can occur in UTF-8. The secret store is empty here, so get does reach the file.
  std::ofstream(store.plain_record_dir() / kKey) << "\xff\xfe";
  EXPECT_EQ(store.get(kKey).error_message(), "stream did not contain valid UTF-8");
}

}  // namespace
