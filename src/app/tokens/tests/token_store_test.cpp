/*
 * Tests the token functions directly, with the secret store on files in a temporary tree. A token
 * can be in three places: the cache in its state object, the secret store, and a plain file in the
 * data folder. The tests set these up separately to show which one answers a get and which ones a
 * set or clear changes. A restart is imitated by a new state object, whose empty cache forces the
 * read past the first place.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/tokens/token_store.hpp"
#include "temp_tree.hpp"

namespace quorvel::tokens {
namespace {

using quorvel::testing::files_containing;
using quorvel::testing::mode_of;
using quorvel::testing::TempTree;

// Unwraps a get result for comparison. A failed get also yields nullopt, but the expectation has
// by then marked the test as failed, so an error cannot pass for an absent token.
std::optional<std::string> plain(const Result<std::optional<SecretString>>& r) {
  EXPECT_TRUE(r.ok()) << r.error_message();
  if (!r.ok() || !r->has_value()) return std::nullopt;
  return (*r)->reveal();
}

// Creates the parent folders first, because a test may write its file before any token call has
// made the data folder. Binary mode keeps the bytes exactly as given.
void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// An application data folder in a temporary tree, tokens in the file back end of the store.
class TokenStoreTest : public ::testing::Test {
 protected:
  // The order of these members matters: each initializer uses the ones above it, from tree to
  // app_data to secrets to storage. storage is built on *secrets, so secrets must also be
  // destroyed after it.
  TempTree tree;
  std::filesystem::path app_data = tree.path() / "data" / "app.quorvel.test";
  std::unique_ptr<secret_store::SecretStore> secrets = secret_store::open_file_store(app_data / "secrets");
  TokenStorage storage{app_data, *secrets};
  AuthTokenState access;
  AuthRefreshTokenState refresh;

  // The plain file's place. The same name also serves as the token's key inside the secret store.
  std::filesystem::path access_file() const { return app_data / kAccessTokenFileName; }
};

struct SetCase {
  const char* name;
  std::string input;
  // nullopt means that the input must clear the token.
  std::optional<std::string> stored;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because TokenStoreTest already derives from
// ::testing::Test; TestWithParam would add a second Test base.
class SetThenGet : public TokenStoreTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetThenGet, StoresTheTrimmedTokenOrClears) {
  const auto& c = GetParam();
  // An earlier token is set first, so that the clearing cases have something to remove and the
  // others something to replace.
  ASSERT_TRUE(auth_set_access_token(access, storage, "previous-token").ok());
  ASSERT_TRUE(auth_set_access_token(access, storage, c.input).ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), c.stored) << "from the cache";
  AuthTokenState after_restart;
  EXPECT_EQ(plain(auth_get_access_token(after_restart, storage)), c.stored) << "from the store";
  EXPECT_FALSE(std::filesystem::exists(access_file())) << "no plain token file is written";
  if (!c.stored) {
    // Asks the store itself, so a token that the get function merely failed to show would still be
    // found.
    EXPECT_FALSE(secrets->get(kSecretNamespace, kAccessTokenFileName)->has_value());
    EXPECT_TRUE(files_containing(tree.path(), "previous-token").empty());
  }
}

// Trimming works on both ends in the Unicode sense: U+00A0 and U+3000 before "tok-2" and U+2029
// after it all go, while the space inside "a b" stays. An input with nothing left after trimming
// clears the token.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetThenGet,
    ::testing::Values(SetCase{"spaces_and_line_end", "  tok-1 \n", "tok-1"},
                      SetCase{"unicode_white_space", "\u00A0\u3000tok-2\u2029", "tok-2"},
                      SetCase{"inner_spaces_kept", " a b ", "a b"},
                      SetCase{"spaces_only_clears", "   \t\r\n", std::nullopt},
                      SetCase{"empty_clears", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw content of a plain token file and the token a get must return for it; nullopt when the
// file is blank.
struct PlainFileCase {
  const char* name;
  std::string content;
  std::optional<std::string> token;
};
void PrintTo(const PlainFileCase& c, std::ostream* os) { *os << c.name; }

class PlainTokenFile : public TokenStoreTest, public ::testing::WithParamInterface<PlainFileCase> {};

// A token file that holds the token's plain text is still read, trimmed.
TEST_P(PlainTokenFile, IsReadAfterARestart) {
  const auto& c = GetParam();
  // Nothing is put into the cache or the store, so the plain file is the only source left for the
  // get.
  write_file(app_data / kRefreshTokenFileName, c.content);
  EXPECT_EQ(plain(auth_get_refresh_token(refresh, storage)), c.token);
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), std::nullopt) << "the other kind is independent";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainTokenFile,
                         ::testing::Values(PlainFileCase{"line_end", "refresh-tok\n", "refresh-tok"},
                                           PlainFileCase{"crlf_and_spaces", "  refresh-tok\r\n", "refresh-tok"},
                                           PlainFileCase{"blank", " \n", std::nullopt},
                                           PlainFileCase{"empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenStoreTest, PlainFileThatIsNotTextFailsWithoutShowingIt) {
  // The bytes 0xff and 0xfe never occur in valid UTF-8. The error may say that the file is
  // unusable but must not quote any of it.
  write_file(access_file(), "tok\xff\xfe-secret-part");
  auto got = auth_get_access_token(access, storage);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_message().find("secret-part"), std::string::npos) << got.error_message();
}

TEST_F(TokenStoreTest, SetReplacesAPlainFileWithAPrivateOne) {
  write_file(access_file(), "old-plain-token\n");
  ASSERT_TRUE(auth_set_access_token(access, storage, "new-token-7f3a").ok());
  EXPECT_FALSE(std::filesystem::exists(access_file()));
  EXPECT_TRUE(files_containing(tree.path(), "old-plain-token").empty());
  const auto holders = files_containing(tree.path(), "new-token-7f3a");
  // Exactly one file may hold the new token, so no temporary or second copy is left behind. The
  // search finds it by its text, which shows that the file back end keeps the token readable and
  // relies on the modes checked below.
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].parent_path(), app_data / "secrets");
  // Only the owner may read or write the file, and only the owner may enter its folder.
  EXPECT_EQ(mode_of(holders[0]), 0600u);
  EXPECT_EQ(mode_of(app_data / "secrets"), 0700u);
}

TEST_F(TokenStoreTest, TheStoreWinsOverAPlainFile) {
  ASSERT_TRUE(auth_set_refresh_token(refresh, storage, "stored").ok());
  // Written after the set, because a set removes the plain file and would leave nothing to compete
  // with the stored token.
  write_file(app_data / kRefreshTokenFileName, "plain\n");
  AuthRefreshTokenState after_restart;
  EXPECT_EQ(plain(auth_get_refresh_token(after_restart, storage)), "stored");
}

// Absence is a normal answer for get and no obstacle for clear.
TEST_F(TokenStoreTest, NothingStoredGetsNullAndClearSucceeds) {
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), std::nullopt);
  EXPECT_EQ(plain(auth_get_refresh_token(refresh, storage)), std::nullopt);
  EXPECT_TRUE(auth_clear_access_token(access, storage).ok());
  EXPECT_TRUE(auth_clear_refresh_token(refresh, storage).ok());
  EXPECT_TRUE(std::filesystem::is_directory(app_data)) << "the folder is created on the way";
}

TEST_F(TokenStoreTest, ClearRemovesTheTokenAndAPlainFile) {
  ASSERT_TRUE(auth_set_access_token(access, storage, "tok").ok());
  write_file(access_file(), "plain\n");
  ASSERT_TRUE(auth_clear_access_token(access, storage).ok());
  // Had the clear left the plain file in place, this get would fall back to it and return "plain".
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(access_file()));
}

// The cache is filled only by a set and answers until the next set or clear, even when the
// stored token was removed behind its back.
TEST_F(TokenStoreTest, CachedTokenOutlivesItsStoredCopy) {
  ASSERT_TRUE(auth_set_access_token(access, storage, "cached-tok").ok());
  // Removes the file back end's whole folder, so after this only the cache in access still holds
  // the token.
  std::filesystem::remove_all(app_data / "secrets");
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), "cached-tok");
  AuthTokenState after_restart;
  EXPECT_EQ(plain(auth_get_access_token(after_restart, storage)), std::nullopt);
  // Clearing succeeds although the stored copy is already gone, and it empties the cache as well.
  ASSERT_TRUE(auth_clear_access_token(access, storage).ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), std::nullopt);
}

TEST_F(TokenStoreTest, GetDoesNotFillTheCache) {
  // Writes to the store directly, so the cache in access stays empty. If the first get had cached
  // "from-store", the last one would still return it after the removal.
  ASSERT_TRUE(secrets->set(kSecretNamespace, kAccessTokenFileName, "from-store").ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), "from-store");
  ASSERT_TRUE(secrets->remove(kSecretNamespace, kAccessTokenFileName).ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), std::nullopt);
}

TEST_F(TokenStoreTest, AccessAndRefreshTokensAreIndependent) {
  ASSERT_TRUE(auth_set_access_token(access, storage, "a-tok").ok());
  ASSERT_TRUE(auth_set_refresh_token(refresh, storage, "r-tok").ok());
  ASSERT_TRUE(auth_clear_access_token(access, storage).ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), std::nullopt);
  EXPECT_EQ(plain(auth_get_refresh_token(refresh, storage)), "r-tok");
  // Clearing one kind must leave the other both in its cache, checked above, and in the store,
  // checked here.
  AuthRefreshTokenState after_restart;
  EXPECT_EQ(plain(auth_get_refresh_token(after_restart, storage)), "r-tok");
}

// A holder that failed under the lock poisons it: from then on get, set and clear work on
// the stored token alone and leave the cached copy as it was.
TEST_F(TokenStoreTest, PoisonedCacheIsBypassed) {
  ASSERT_TRUE(auth_set_access_token(access, storage, "cached-A").ok());
  // The exception passes through with_cache to the caller and leaves the state poisoned.
  EXPECT_THROW(access.with_cache([](std::optional<SecretString>&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  ASSERT_TRUE(access.poisoned());

  // Makes the store differ from the cache, so the value returned shows which of the two was read.
  ASSERT_TRUE(secrets->set(kSecretNamespace, kAccessTokenFileName, "stored-B").ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), "stored-B") << "get reads the store, not the cache";

  ASSERT_TRUE(auth_set_access_token(access, storage, "  stored-C ").ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), "stored-C");

  ASSERT_TRUE(auth_clear_access_token(access, storage).ok());
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), std::nullopt) << "clear removed the stored token";

  // The store is empty at this point, so "cached-A" can come only from the cache. That proves that
  // neither the set of "stored-C" nor the clear touched the cached copy while it was poisoned.
  access.clear_poison();
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), "cached-A") << "the cached copy was left alone";
  EXPECT_EQ(plain(auth_get_refresh_token(refresh, storage)), std::nullopt) << "the other cache is not poisoned";
  EXPECT_FALSE(refresh.poisoned());
}

TEST_F(TokenStoreTest, UnusableDataFolderFailsWithTheSystemTextAndChangesNothing) {
  ASSERT_TRUE(auth_set_access_token(access, storage, "cached-tok").ok());
  // A regular file where a folder is needed, so creating "app" below it fails with the system's
  // "Not a directory".
  write_file(tree.path() / "not-a-folder", "x");
  // Shares the working secret store, so the failures below come from the data folder alone.
  TokenStorage broken{tree.path() / "not-a-folder" / "app", *secrets};
  ::testing::internal::CaptureStderr();
  auto set = auth_set_access_token(access, broken, "new-secret-tok");
  auto clear = auth_clear_refresh_token(refresh, broken);
  auto get = auth_get_refresh_token(refresh, broken);
  // Nothing may be written to standard error, where a token could otherwise end up in a log.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(set.ok());
  EXPECT_NE(set.error_message().find("Not a directory"), std::string::npos) << set.error_message();
  EXPECT_EQ(set.error_message().find("new-secret-tok"), std::string::npos);
  EXPECT_FALSE(clear.ok());
  EXPECT_FALSE(get.ok());
  // Read through the working storage: the failed set must not have replaced the cached token.
  EXPECT_EQ(plain(auth_get_access_token(access, storage)), "cached-tok") << "cache unchanged";
  EXPECT_TRUE(files_containing(tree.path(), "new-secret-tok").empty());
}

TEST_F(TokenStoreTest, FailedWriteKeepsTheCacheAndHidesTheToken) {
  ASSERT_TRUE(auth_set_refresh_token(refresh, storage, "old-tok").ok());
  std::filesystem::remove_all(app_data / "secrets");
  // A plain file now takes the place of the store's folder. The data folder itself is still
  // usable, so here it is the store's write that fails.
  write_file(app_data / "secrets", "in the way");
  ::testing::internal::CaptureStderr();
  auto set = auth_set_refresh_token(refresh, storage, "new-secret-tok");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error_message().find("new-secret-tok"), std::string::npos) << set.error_message();
  // The stored copy went with the folder, so "old-tok" comes from the cache. A set must therefore
  // update the cache only once the store has accepted the token.
  EXPECT_EQ(plain(auth_get_refresh_token(refresh, storage)), "old-tok");
}

}  // namespace
}  // namespace quorvel::tokens
