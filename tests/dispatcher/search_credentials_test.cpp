// The search credential records over a file-backed secret store: round trip, removal by an
// empty value, the two profile names only, and the size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/search_credentials.hpp"

namespace quorvel::app {
namespace {

// Each test gets its own directory and its own store inside it, so records written by one test
// can't be seen by another.
class SearchCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the run's random seed with the test's name, which keeps the two tests of this
    // fixture apart within one run.
    dir_ = std::filesystem::temp_directory_path() /
           ("search-credentials-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left records here, and the first test expects to
    // find none.
    std::filesystem::remove_all(dir_);
    store_ = secret_store::open_file_store(dir_ / "secrets");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::unique_ptr<secret_store::SecretStore> store_;
};

TEST_F(SearchCredentialsTest, StoresReadsAndRemovesPerProfile) {
  // A record that was never written is a success holding an empty optional, not an error, so
  // value() can be called on the result.
  EXPECT_FALSE(get_search_credentials(*store_, "remote").value().has_value());
  ASSERT_TRUE(set_search_credentials(*store_, "remote", R"({"clientSearchApiKey":"k"})").ok());
  ASSERT_TRUE(set_search_credentials(*store_, "local", R"({"clientSearchApiKey":"l"})").ok());
  EXPECT_EQ(get_search_credentials(*store_, "remote").value(), std::optional<std::string>(R"({"clientSearchApiKey":"k"})"));
  EXPECT_EQ(get_search_credentials(*store_, "local").value(), std::optional<std::string>(R"({"clientSearchApiKey":"l"})"));
  // An empty string deletes the record instead of storing an empty one. The other profile's record
  // has to survive this.
  ASSERT_TRUE(set_search_credentials(*store_, "remote", "").ok());
  EXPECT_FALSE(get_search_credentials(*store_, "remote").value().has_value());
  EXPECT_TRUE(get_search_credentials(*store_, "local").value().has_value());
}

TEST_F(SearchCredentialsTest, RefusesOtherProfilesAndOversizedValues) {
  // Profile names are compared exactly: a capital letter, a trailing space, a path or an empty
  // name is refused, for reading as well as for writing.
  for (const char* profile : {"", "Remote", "../remote", "auth", "remote "}) {
    EXPECT_EQ(get_search_credentials(*store_, profile).error().message, "search_credentials_profile_rejected") << profile;
    EXPECT_EQ(set_search_credentials(*store_, profile, "x").error().message, "search_credentials_profile_rejected");
  }
  // The limit is inclusive: one byte more than kMaxSearchCredentialsBytes is refused, and exactly
  // that many bytes are stored.
  EXPECT_EQ(set_search_credentials(*store_, "local", std::string(kMaxSearchCredentialsBytes + 1, 'x')).error().message,
            "search_credentials_too_large");
  EXPECT_TRUE(set_search_credentials(*store_, "local", std::string(kMaxSearchCredentialsBytes, 'x')).ok());
}

}  // namespace
}  // namespace quorvel::app
