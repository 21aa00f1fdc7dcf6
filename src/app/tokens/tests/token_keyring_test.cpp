// Runs inside run_with_keyring.sh: a private session bus with an unlocked keyring, and
// HOME and the XDG folders inside $QUORVEL_TEST_SCRATCH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/tokens/token_store.hpp"
#include "temp_tree.hpp"

namespace quorvel::tokens {
namespace {

// Shows that with a keyring the tokens survive a restart without their text reaching any file
// under the scratch folder.
TEST(TokensInKeyring, LeaveNoTokenInAnyFile) {
  const char* scratch = ::getenv("QUORVEL_TEST_SCRATCH");
  ASSERT_NE(scratch, nullptr) << "run this binary through run_with_keyring.sh";
  const std::filesystem::path app_data = std::filesystem::path(scratch) / "data" / "app.quorvel.test";
  auto& secrets = secret_store::app_secret_store(app_data);
  // Stops at once if the store fell back to files, since the checks below would then say nothing
  // about the keyring.
  ASSERT_EQ(secrets.backend(), secret_store::Backend::keyring);
  TokenStorage storage{app_data, secrets};

  AuthTokenState access;
  AuthRefreshTokenState refresh;
  ASSERT_TRUE(auth_set_access_token(access, storage, " kr-access-91c2e7 \n").ok());
  ASSERT_TRUE(auth_set_refresh_token(refresh, storage, "kr-refresh-5d08aa").ok());

  // The search covers the whole scratch folder, which also holds HOME and the XDG folders. It
  // looks for the trimmed token, the form that is stored.
  EXPECT_TRUE(quorvel::testing::files_containing(scratch, "kr-access-91c2e7").empty());
  EXPECT_TRUE(quorvel::testing::files_containing(scratch, "kr-refresh-5d08aa").empty());
  // The file back end's folder must not even be created.
  EXPECT_FALSE(std::filesystem::exists(app_data / "secrets"));
  EXPECT_FALSE(std::filesystem::exists(app_data / kAccessTokenFileName));

  // New state objects start with empty caches, as after a restart, so these reads have to come
  // from the keyring.
  AuthTokenState access_after_restart;
  AuthRefreshTokenState refresh_after_restart;
  auto a = auth_get_access_token(access_after_restart, storage);
  ASSERT_TRUE(a.ok() && a->has_value()) << (a.ok() ? "none" : a.error_message());
  EXPECT_EQ((*a)->view(), "kr-access-91c2e7");
  auto r = auth_get_refresh_token(refresh_after_restart, storage);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ((*r)->view(), "kr-refresh-5d08aa");

  ASSERT_TRUE(auth_set_access_token(access, storage, "   ").ok());
  ASSERT_TRUE(auth_clear_refresh_token(refresh, storage).ok());
  // The earlier reads did not fill these caches, so both states see the removal made through the
  // other pair. A blank set and a clear have the same effect.
  EXPECT_FALSE(auth_get_access_token(access_after_restart, storage)->has_value());
  EXPECT_FALSE(auth_get_refresh_token(refresh_after_restart, storage)->has_value());
}

// A plain token file from an older install is read, then replaced by the keyring at the next set.
TEST(TokensInKeyring, PlainFileIsReadAndRemovedAtTheNextSet) {
  // Uses its own data folder, so the plain file cannot disturb the other test.
  const char* scratch = ::getenv("QUORVEL_TEST_SCRATCH");
  ASSERT_NE(scratch, nullptr);
  const std::filesystem::path app_data = std::filesystem::path(scratch) / "data" / "app.quorvel.plain";
  std::filesystem::create_directories(app_data);
  { std::ofstream(app_data / kRefreshTokenFileName) << "legacy-plain-tok\n"; }
  TokenStorage storage{app_data, secret_store::app_secret_store(app_data)};
  AuthRefreshTokenState refresh;
  auto r = auth_get_refresh_token(refresh, storage);
  ASSERT_TRUE(r.ok() && r->has_value());
  // The line end written to the file is trimmed off on reading.
  EXPECT_EQ((*r)->view(), "legacy-plain-tok");
  ASSERT_TRUE(auth_set_refresh_token(refresh, storage, "new-kr-tok-33f1").ok());
  // The set must remove the old file as well as store the new token, or the outdated plain text
  // would stay on disk.
  EXPECT_FALSE(std::filesystem::exists(app_data / kRefreshTokenFileName));
  EXPECT_TRUE(quorvel::testing::files_containing(scratch, "legacy-plain-tok").empty());
  EXPECT_TRUE(quorvel::testing::files_containing(scratch, "new-kr-tok-33f1").empty());
  // The keyring outlives this test's local objects, so the entry is removed explicitly.
  ASSERT_TRUE(auth_clear_refresh_token(refresh, storage).ok());
}

}  // namespace
}  // namespace quorvel::tokens
