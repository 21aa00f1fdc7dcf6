#include <gtest/gtest.h>
#include <stdlib.h>

#include "secret_store/secret_store.hpp"
#include "temp_tree.hpp"

namespace quorvel::secret_store {
namespace {

// Without a reachable session bus the keyring cannot be opened and the file back end is used.
TEST(OpenSecretStore, FallsBackToFilesWithoutASessionBus) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
  ::unsetenv("DISPLAY");
  auto keyring = open_keyring_store();
  ASSERT_FALSE(keyring.ok());
  EXPECT_NE(keyring.error_message().find("keyring"), std::string::npos) << keyring.error_message();

  quorvel::testing::TempTree tree;
  auto store = open_secret_store(tree.path() / "secrets");
  EXPECT_EQ(store->backend(), Backend::file);
  EXPECT_EQ(storage_name(store->backend()), "files") << "the page is told the secrets are in files";
  ASSERT_TRUE(store->set("auth", "k", "v").ok());
  EXPECT_TRUE(std::filesystem::is_directory(tree.path() / "secrets"));

  // The process-wide store: opened once, the same object afterwards.
  SecretStore& shared = app_secret_store(tree.path());
  EXPECT_EQ(&shared, &app_secret_store(tree.path() / "other"));
  EXPECT_EQ(shared.backend(), Backend::file);
  ASSERT_TRUE(shared.set("auth", "k", "v").ok());
  EXPECT_TRUE(std::filesystem::exists(tree.path() / kSecretFolderName));
}

// Without an announced bus no bus is autolaunched for an X display: the keyring is simply
// not there.
TEST(OpenSecretStore, DoesNotLookForABusThatIsNotAnnounced) {
  quorvel::testing::TempTree tree;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", tree.path().c_str(), 1);
  ::setenv("DISPLAY", ":97", 1);
  auto keyring = open_keyring_store();
  ASSERT_FALSE(keyring.ok());
  EXPECT_EQ(keyring.error_message(), "keyring: no session bus");
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace quorvel::secret_store
