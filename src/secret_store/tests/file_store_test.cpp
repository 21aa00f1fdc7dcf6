/*
 * Exercises the file back end on a real file system, with a fresh temporary tree for each test.
 * The tests go through the public SecretStore interface and then look at the disk directly for
 * modes, file names and leaked text. Some set the process-wide umask to zero, so that the modes
 * seen are the ones the store asked for. The last test watches the folder from one thread while
 * another writes, to catch a new file before it gets its final name.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "secret_store/secret_store.hpp"
#include "round_trip.hpp"
#include "temp_tree.hpp"

namespace quorvel::secret_store {
namespace {

using quorvel::testing::files_containing;
using quorvel::testing::mode_of;
using quorvel::testing::TempTree;

using testing::RoundTripCase;

class FileStoreRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(FileStoreRoundTrip, StoresReadsReplacesAndRemoves) {
  const auto& c = GetParam();
  TempTree tree;
  auto store = open_file_store(tree.path() / "secrets");
  ASSERT_EQ(store->backend(), Backend::file);

  testing::expect_round_trip(*store, c);
}

// The binary value is given with its length, 6, because a plain literal would end at the NUL. The
// URL key holds slashes and "..", which would leave the folder if the key were used as a path. The
// empty value must read back as a secret that is present and empty, unlike nullopt for a missing
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileStoreRoundTrip,
    ::testing::Values(RoundTripCase{"token", "auth", "auth_access_token", "eyJhbGciOi.payload.sig"},
                      RoundTripCase{"empty_value", "auth", "k", ""},
                      RoundTripCase{"binary_value", "mcp_oauth", "k", std::string("a\0b\nc\xff", 6)},
                      RoundTripCase{"url_key", "mcp_oauth", "https://example.com/mcp?x=1/../../etc", "{\"a\":1}"},
                      RoundTripCase{"unicode_key", "auth", "ключ 鍵", "v"},
                      RoundTripCase{"large_value", "auth", "big", std::string(1 << 20, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileStore, NamesAreSeparatedByNamespaceAndKey) {
  TempTree tree;
  auto store = open_file_store(tree.path() / "secrets");
  // The first two names both read "abc" when joined without a separator; the third shares its key
  // with the first and differs in namespace alone.
  ASSERT_TRUE(store->set("a", "bc", "one").ok());
  ASSERT_TRUE(store->set("ab", "c", "two").ok());
  ASSERT_TRUE(store->set("b", "bc", "three").ok());
  EXPECT_EQ((*store->get("a", "bc"))->view(), "one");
  EXPECT_EQ((*store->get("ab", "c"))->view(), "two");
  EXPECT_EQ((*store->get("b", "bc"))->view(), "three");
}

// The parts are std::string rather than const char* so that a key can hold a NUL byte.
struct BadNameCase {
  const char* name;
  std::string ns;
  std::string key;
};

// gtest finds this by argument-dependent lookup and prints the case name in place of the struct's
// raw bytes.
void PrintTo(const BadNameCase& c, std::ostream* os) { *os << c.name; }

class FileStoreBadName : public ::testing::TestWithParam<BadNameCase> {};

TEST_P(FileStoreBadName, IsRefusedByEveryOperation) {
  const auto& c = GetParam();
  TempTree tree;
  auto store = open_file_store(tree.path() / "secrets");
  EXPECT_FALSE(store->set(c.ns, c.key, "v").ok());
  // A refused name must be an error here, not the nullopt that stands for a missing secret.
  EXPECT_FALSE(store->get(c.ns, c.key).ok());
  EXPECT_FALSE(store->remove(c.ns, c.key).ok());
}

// "\xc3\x28" starts a two-byte sequence, but 0x28 is no continuation byte. "\xed\xa0\x80" has the
// right bit pattern but encodes the surrogate U+D800, which UTF-8 does not allow.
INSTANTIATE_TEST_SUITE_P(Cases, FileStoreBadName,
                         ::testing::Values(BadNameCase{"empty_namespace", "", "k"}, BadNameCase{"empty_key", "auth", ""},
                                           BadNameCase{"nul_in_key", "auth", std::string("a\0b", 3)},
                                           BadNameCase{"invalid_utf8", "auth", "\xc3\x28"},
                                           BadNameCase{"surrogate", "auth", "\xed\xa0\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clears the umask for a scope and restores the old one on every way out, a failed ASSERT
// included. The umask belongs to the whole process, so other threads see the change too.
class UmaskZero {
 public:
  UmaskZero() : old_(::umask(0)) {}
  ~UmaskZero() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(FileStore, FolderIs0700AndFileIs0600WhateverTheUmask) {
  // With a umask such as 077, a file wrongly asked for with 0666 would still end up 0600 and the
  // test would prove nothing.
  UmaskZero umask_zero;
  TempTree tree;
  // "data" does not exist yet, so this also covers the creation of missing parents.
  const auto folder = tree.path() / "data" / "secrets";
  auto store = open_file_store(folder);
  ASSERT_TRUE(store->set("auth", "auth_access_token", "s3cr3t-token").ok());
  EXPECT_EQ(mode_of(folder), 0700u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
    EXPECT_EQ(entry.path().filename().string().size(), 64u) << "file names are hashes, not the key";
  }
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
  EXPECT_TRUE(files_containing(tree.path(), "auth_access_token").empty()) << "the key name is not on disk";
}

TEST(FileStore, NarrowsAnExistingWideFolder) {
  TempTree tree;
  const auto folder = tree.path() / "secrets";
  std::filesystem::create_directories(folder);
  // Set by chmod because the mode that create_directories leaves depends on the umask.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto store = open_file_store(folder);
  ASSERT_TRUE(store->set("auth", "k", "v").ok());
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(FileStore, RefusesASymlinkedFolder) {
  TempTree tree;
  std::filesystem::create_directories(tree.path() / "elsewhere");
  std::filesystem::create_directory_symlink(tree.path() / "elsewhere", tree.path() / "secrets");
  auto store = open_file_store(tree.path() / "secrets");
  auto st = store->set("auth", "k", "token-value");
  // The link leads to a real folder of the same user, so the refusal rests on lstat seeing the
  // link itself. It comes before any write, which is why the token must be nowhere in the tree,
  // "elsewhere" included.
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message().find("token-value"), std::string::npos);
  EXPECT_TRUE(files_containing(tree.path(), "token-value").empty());
}

TEST(FileStore, ReadFailureNamesThePathNotTheSecret) {
  TempTree tree;
  const auto folder = tree.path() / "secrets";
  auto store = open_file_store(folder);
  ASSERT_TRUE(store->set("auth", "k", "token-value").ok());
  // Replace the secret file by a folder: reading it fails with the operating system's text.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove(entry.path());
    // Takes over the hashed name, so get() finds something at the path it computes and cannot
    // answer with nullopt.
    std::filesystem::create_directory(entry.path());
  }
  auto got = store->get("auth", "k");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error_message().find(folder.string()), std::string::npos) << got.error_message();
  EXPECT_EQ(got.error_message().find("token-value"), std::string::npos);
}

// Watches the folder while a large secret is written from another thread and looks at each
// new file the moment it appears: it must already be 0600 (in a 0700 folder), even with a
// umask that would let a wider mode through. The write of 32 MiB takes long enough for the
// new file to be seen before it is renamed; a missed observation is retried, never slept on.
TEST(FileStore, EveryNewFileIs0600FromItsCreation) {
  UmaskZero umask_zero;
  TempTree tree;
  const auto folder = tree.path() / "secrets";
  auto store = open_file_store(folder);
  // The watch below needs a folder that already exists.
  ASSERT_TRUE(store->set("auth", "warm-up", "x").ok());  // creates the folder
  const std::string big(32u << 20, 'z');
  int observed = 0;
  for (int attempt = 0; attempt < 20 && observed == 0; ++attempt) {
    // Without IN_NONBLOCK the read below blocks until an event arrives, so no polling is needed.
    const int ino = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(ino, 0);
    // Added before the writer starts, so the creation event cannot be missed. A rename inside the
    // folder is reported as a move, not as IN_CREATE, so the events are for newly created names.
    ASSERT_GE(::inotify_add_watch(ino, folder.c_str(), IN_CREATE), 0);
    std::thread writer([&] { ASSERT_TRUE(store->set("auth", "big", big).ok()); });
    // Aligned because the bytes are read through inotify_event pointers.
    alignas(struct inotify_event) char buf[4096];
    const ssize_t n = ::read(ino, buf, sizeof buf);
    ASSERT_GT(n, 0);
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      if (ev->len > 0) {
        struct stat st {};
        // Fails when the file has already been renamed; observed then stays 0 and the outer loop
        // tries again, up to 20 times.
        if (::lstat((folder / ev->name).c_str(), &st) == 0) {
          EXPECT_EQ(st.st_mode & 07777, 0600u) << ev->name;
          EXPECT_EQ(mode_of(folder), 0700u);
          ++observed;
        }
      }
      // Records vary in length: a fixed header, then len bytes of name with its padding.
      p += sizeof(struct inotify_event) + ev->len;
    }
    // Ends this write before the next attempt starts another under the same name.
    writer.join();
    ::close(ino);
  }
  EXPECT_GT(observed, 0) << "the new file was never seen before its rename";
}

}  // namespace
}  // namespace quorvel::secret_store
