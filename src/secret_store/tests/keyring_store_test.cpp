// Runs inside run_with_keyring.sh: a private session bus with an unlocked keyring, and
// HOME and the XDG folders inside $QUORVEL_TEST_SCRATCH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "secret_store/secret_store.hpp"
#include "round_trip.hpp"
#include "temp_tree.hpp"

namespace quorvel::secret_store {
namespace {

// Gives an empty path when the variable is unset, which the first test turns into a hint on how to
// run the binary.
std::filesystem::path scratch_root() {
  const char* scratch = ::getenv("QUORVEL_TEST_SCRATCH");
  return scratch != nullptr ? std::filesystem::path(scratch) : std::filesystem::path();
}

// Opens the keyring or records a failure and returns null. ADD_FAILURE is used because the ASSERT
// macros need a function returning void; callers must therefore check for null before use.
std::unique_ptr<SecretStore> keyring() {
  auto store = open_keyring_store();
  if (!store.ok()) {
    ADD_FAILURE() << "no keyring: " << store.error_message();
    return nullptr;
  }
  return std::move(store).value();
}

TEST(KeyringStore, OpensAndIsChosenOverFiles) {
  ASSERT_FALSE(scratch_root().empty()) << "run this binary through run_with_keyring.sh";
  auto store = keyring();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->backend(), Backend::keyring);
  quorvel::testing::TempTree tree;
  // A usable file folder is offered as well, so this shows the order of preference and not just
  // that the keyring opens.
  EXPECT_EQ(open_secret_store(tree.path() / "secrets")->backend(), Backend::keyring);
  EXPECT_EQ(storage_name(Backend::keyring), "keyring");
}

using testing::RoundTripCase;

class KeyringRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(KeyringRoundTrip, StoresReadsReplacesAndRemoves) {
  const auto& c = GetParam();
  auto store = keyring();
  ASSERT_NE(store, nullptr);
  testing::expect_round_trip(*store, c);
}

// Other tests in this binary use the same keyring, unlike the file tests with their own trees, so
// a name left behind could be seen by a later test.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyringRoundTrip,
    ::testing::Values(RoundTripCase{"token", "auth", "auth_access_token", "eyJhbGciOi.payload.sig"},
                      RoundTripCase{"binary_value", "mcp_oauth", "k", std::string("a\0b\nc\xff", 6)},
                      RoundTripCase{"url_key", "mcp_oauth", "https://example.com/mcp", "{\"a\":1}"},
                      RoundTripCase{"unicode_key", "auth", "ключ 鍵", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyringStore, NamesAreSeparatedByNamespaceAndKey) {
  auto store = keyring();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->set("a", "bc", "one").ok());
  ASSERT_TRUE(store->set("ab", "c", "two").ok());
  EXPECT_EQ((*store->get("a", "bc"))->view(), "one");
  EXPECT_EQ((*store->get("ab", "c"))->view(), "two");
  // Removing one of two names that join to the same "abc" must leave the other in place, which
  // shows that the removal matches on both attributes.
  EXPECT_TRUE(store->remove("a", "bc").ok());
  EXPECT_EQ((*store->get("ab", "c"))->view(), "two");
  EXPECT_TRUE(store->remove("ab", "c").ok());
}

TEST(KeyringStore, RefusesBadNames) {
  auto store = keyring();
  ASSERT_NE(store, nullptr);
  // The length 3 keeps the NUL inside the key. Unchecked, the keyring call would see just "a",
  // since it takes C strings.
  EXPECT_FALSE(store->set("auth", std::string("a\0b", 3), "v").ok());
  EXPECT_FALSE(store->get("", "k").ok());
  EXPECT_FALSE(store->remove("auth", "\xc3\x28").ok());
}

// The keyring keeps the secret encrypted: no file anywhere under the test's home, data,
// config, cache or runtime folders holds it in the clear.
TEST(KeyringStore, LeavesNoSecretInAnyFile) {
  auto store = keyring();
  ASSERT_NE(store, nullptr);
  const std::string secret = "kr-token-6b1f0c3e9a7d4b22";
  quorvel::testing::TempTree tree;
  // Opened the way the application does it, with a file folder at hand. Writing through this store
  // and reading through the other shows that both reach the same keyring.
  auto chosen = open_secret_store(tree.path() / "secrets");
  ASSERT_TRUE(chosen->set("auth", "auth_access_token", secret).ok());
  EXPECT_EQ((*store->get("auth", "auth_access_token"))->view(), secret);
  // The file back end creates its folder on the first write, so a missing folder shows that it was
  // not used.
  EXPECT_FALSE(std::filesystem::exists(tree.path() / "secrets"));
  EXPECT_TRUE(quorvel::testing::files_containing(scratch_root(), secret).empty());
  EXPECT_TRUE(quorvel::testing::files_containing(tree.path(), secret).empty());
  // Cleans up the shared keyring; the round-trip cases use this same name.
  ASSERT_TRUE(store->remove("auth", "auth_access_token").ok());
}

}  // namespace
}  // namespace quorvel::secret_store
