/*
 * Exercises the vault's path check, its file operations and the picked-file records on a real
 * temporary tree. The fixture gives each test an empty root and a sibling folder outside it, where
 * an escape would land, so the link tests can check both the error text and that nothing appeared
 * outside. Rules with many variants are tables run in a loop, with the case name traced on
 * failure. One test races a second thread against the operations to cover folders that change in
 * the middle of a call.
 */
#include "vault/vault.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace quorvel::vault;

// A file that cannot be opened gives an empty string, so a comparison with "" would not tell
// missing from empty. The callers here compare with non-empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Vault : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running in parallel processes apart. The remove_all
    // below clears what an earlier run with the same id may have left.
    base_ = fs::temp_directory_path() / ("quorvel-vault-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "root";
    outside_ = base_ / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
    // resolve_vault_path answers paths free of links, and the tests compare against root_. Without
    // this step they would fail where the temporary folder itself is reached through a link.
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_, root_, outside_;
};

struct PathCase {
  const char* name;
  const char* rel;
  const char* expected;  // nullptr: accepted
};

// Also pins the order of the checks: "a/../b" breaks the segment rule too, but must give the '..'
// text, because the search for "/.." runs before the segments are split.
TEST_F(Vault, RelativePathRules) {
  const PathCase cases[] = {
      {"plain file", "notes.md", nullptr},
      {"nested", "a/b/c.txt", nullptr},
      {"backslashes separate", "a\\b.txt", nullptr},
      {"leading dot name", ".manifest/x.json", nullptr},
      {"surrounding spaces are trimmed for the checks", "  a.txt ", nullptr},
      {"empty", "", "path must not be empty"},
      {"blank", " \t", "path must not be empty"},
      {"absolute", "/etc/passwd", "path must be relative and must not contain '..'"},
      {"backslash absolute", "\\etc", "path must be relative and must not contain '..'"},
      {"parent", "..", "path must be relative and must not contain '..'"},
      {"first segment begins with ..", "..notes/a", "path must be relative and must not contain '..'"},
      {"later segment begins with ..", "x/..notes", "path must be relative and must not contain '..'"},
      {"parent inside", "a/../b", "path must be relative and must not contain '..'"},
      {"trailing slash", "a/", "invalid path segment"},
      {"double slash", "a//b", "invalid path segment"},
      {"dot segment", "a/./b", "invalid path segment"},
      {"lone dot", ".", "invalid path segment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_vault_path(root_, c.rel);
    if (c.expected == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error_message();
      // rfind with position 0 can match only at the start, so this tests a prefix. The added "/"
      // keeps a sibling such as "root2" from passing.
      EXPECT_EQ(r->string().rfind(root_.string() + "/", 0), 0u) << *r;
    } else {
      EXPECT_EQ(r.error_message(), c.expected);
    }
  }
}

TEST_F(Vault, SymbolicLinksCannotLeadOutsideEvenForPathsThatDoNotExistYet) {
  fs::create_directory_symlink(outside_, root_ / "escape");
  // The target does not exist, but the link does. The walk uses lstat, sees the link and follows
  // it outside. A check that took a dangling link for a missing name would let a write create the
  // file out there.
  fs::create_symlink(outside_ / "missing.txt", root_ / "dangling");
  fs::create_directories(root_ / "inner");
  fs::create_directory_symlink(root_ / "inner", root_ / "alias");
  // Read from root_, the folder holding the link, so it names base_/outside.
  fs::create_directory_symlink("../outside", root_ / "relative-escape");

  const PathCase cases[] = {
      {"existing link to a folder outside", "escape", "path escapes data root"},
      {"new file through the link", "escape/new.txt", "path escapes data root"},
      {"new folders through the link", "escape/a/b/c.txt", "path escapes data root"},
      {"dangling link pointing outside", "dangling", "path escapes data root"},
      {"relative link leading outside", "relative-escape/x", "path escapes data root"},
      {"link that stays inside", "alias/new.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_vault_path(root_, c.rel);
    if (c.expected == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error_message();
      // The table has a single accepted case, so its result can be fixed here: "alias" is replaced
      // by the folder it points to, and the missing "new.txt" is appended.
      EXPECT_EQ(*r, root_ / "inner" / "new.txt");
    } else {
      EXPECT_EQ(r.error_message(), c.expected);
    }
  }
  // The same paths go through the writer, to show that the refusal comes before a file is created.
  EXPECT_EQ(write_utf8(root_, "escape/new.txt", "x").error_message(), "path escapes data root");
  EXPECT_EQ(write_utf8(root_, "dangling", "x").error_message(), "path escapes data root");
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "missing.txt"));
}

// A second local writer swaps a folder inside the root for a link to a folder outside and
// back, as fast as it can, while the vault reads and writes through that folder. No read may
// see the outside file and no write may land outside. Bounded rounds, no timing.
TEST_F(Vault, FolderSwappedForALinkMidOperationNeverLeadsOutside) {
  fs::create_directories(root_ / "sub");
  std::ofstream(root_ / "sub" / "note.txt") << "inside";
  std::ofstream(outside_ / "note.txt") << "SECRET";
  fs::create_directory_symlink(outside_, root_ / "swap");
  const std::string sub = (root_ / "sub").string();
  const std::string swap = (root_ / "swap").string();
  // A trial exchange finds out whether the file system supports this at all. The second call
  // undoes it, so "sub" is the real folder again when the thread starts. An exchange leaves both
  // names in place at every moment, so the reader never finds "sub" missing.
  if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) != 0)
    GTEST_SKIP() << "this file system cannot exchange names: " << std::strerror(errno);
  ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // Relaxed order is enough: the flag only ends the loop and publishes no other data.
    while (!done.load(std::memory_order_relaxed))
      ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  int outside_reads = 0;
  // The loop holds no ASSERT, since returning early would destroy a joinable thread and end the
  // process. Failed calls are expected while the link is in place, so results are ignored except
  // for a read that yields the outside text.
  for (int round = 0; round < 3000; ++round) {
    auto text = read_utf8(root_, "sub/note.txt");
    if (text.ok() && text->has_value() && **text == "SECRET") ++outside_reads;
    (void)write_utf8(root_, "sub/written.txt", "x");
    (void)make_dir(root_, "sub/made");
    (void)list_names(root_, "sub");
  }
  done = true;
  // Joining before the checks leaves the tree still while they look at it.
  swapper.join();
  EXPECT_EQ(outside_reads, 0);
  EXPECT_FALSE(fs::exists(outside_ / "written.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "made"));
  EXPECT_EQ(slurp(outside_ / "note.txt"), "SECRET");
}

// The file operations follow no link, not even one that stays inside the root.
TEST_F(Vault, OperationsFollowNoLinkInsideTheRoot) {
  // These links stay inside the root, and resolve_vault_path alone accepts such paths, as the
  // "alias/new.txt" case above shows. The refusals therefore pin a stricter rule in the operations
  // themselves.
  fs::create_directories(root_ / "inner");
  std::ofstream(root_ / "inner" / "f.txt") << "x";
  fs::create_directory_symlink("inner", root_ / "alias");
  fs::create_symlink("inner/f.txt", root_ / "file-alias");
  EXPECT_EQ(read_utf8(root_, "alias/f.txt").error_message(), "path escapes data root");
  EXPECT_EQ(read_utf8(root_, "file-alias").error_message(), "path escapes data root");
  EXPECT_EQ(write_utf8(root_, "alias/new.txt", "x").error_message(), "path escapes data root");
  // Even a plain existence query answers an error for a link, not true or false.
  EXPECT_EQ(exists(root_, "file-alias").error_message(), "path escapes data root");
  EXPECT_EQ(list_names(root_, "alias").error_message(), "path escapes data root");
  EXPECT_FALSE(fs::exists(root_ / "inner" / "new.txt"));
}

// The answer is expected below the real root, not below the link it was given through. Neither "a"
// nor "b.txt" exists, so the part appended as text is covered too.
TEST_F(Vault, RootGivenThroughALinkStillWorks) {
  fs::create_directory_symlink(root_, base_ / "root-link");
  auto r = resolve_vault_path(base_ / "root-link", "a/b.txt");
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(*r, root_ / "a" / "b.txt");
}

TEST_F(Vault, WriteReadListMkdirExists) {
  // None of the parent folders exist yet, so this also shows that writing creates them. The base64
  // text is stored as it is, not decoded.
  ASSERT_TRUE(write_utf8(root_, "chats/c1/attachments/f.bytes.b64", "QUJD").ok());
  EXPECT_EQ(slurp(root_ / "chats/c1/attachments/f.bytes.b64"), "QUJD");
  ASSERT_TRUE(write_utf8(root_, "chats/c1/attachments/f.bytes.b64", "RA==").ok());  // replaces
  EXPECT_EQ(**read_utf8(root_, "chats/c1/attachments/f.bytes.b64"), "RA==");

  // A folder and a missing file both read as success without a value, which callers can tell apart
  // from an error.
  EXPECT_FALSE(read_utf8(root_, "chats")->has_value());         // a folder
  EXPECT_FALSE(read_utf8(root_, "missing.txt")->has_value());   // missing
  // The byte 0xff cannot occur in UTF-8, so the content is refused instead of being passed on
  // damaged.
  std::ofstream(root_ / "bad.txt") << "\xff";
  EXPECT_EQ(read_utf8(root_, "bad.txt").error_message(), "stream did not contain valid UTF-8");

  ASSERT_TRUE(make_dir(root_, "team-vault/reference").ok());
  ASSERT_TRUE(make_dir(root_, "team-vault/reference").ok());  // existing is fine
  std::ofstream(root_ / "team-vault" / "b");
  std::ofstream(root_ / "team-vault" / "B");
  std::ofstream(root_ / "team-vault" / std::string("\xff-not-unicode"));
  // Names come back in byte order, "B" (0x42) before "b" (0x62), and the name that is not UTF-8 is
  // left out. The two one-letter files need a file system that tells case apart.
  EXPECT_EQ(*list_names(root_, "team-vault"), (std::vector<std::string>{"B", "b", "reference"}));
  // A blank path means the root for list_names, although resolve_vault_path refuses it as empty.
  EXPECT_EQ(*list_names(root_, "  "), (std::vector<std::string>{"bad.txt", "chats", "team-vault"}));
  // A file or a missing folder lists as empty without an error, while a path that breaks the rules
  // still fails.
  EXPECT_TRUE(list_names(root_, "bad.txt")->empty());
  EXPECT_TRUE(list_names(root_, "nowhere")->empty());
  EXPECT_EQ(list_names(root_, "../x").error_message(), "path must be relative and must not contain '..'");

  EXPECT_TRUE(*exists(root_, "team-vault"));
  EXPECT_FALSE(*exists(root_, "nope.txt"));
  EXPECT_EQ(exists(root_, "..").error_message(), "path must be relative and must not contain '..'");
  EXPECT_TRUE(*is_directory(root_, "team-vault/reference"));
  EXPECT_FALSE(*is_directory(root_, "bad.txt"));
  EXPECT_FALSE(*is_directory(root_, "nope"));
}

TEST_F(Vault, PickedFileRecords) {
  std::ofstream(base_ / "Report.PDF") << "%PDF";
  std::ofstream(base_ / "archive.tar.gz") << "gz";
  std::ofstream(base_ / "empty.txt");
  auto pdf = read_picked_file(base_ / "Report.PDF");
  ASSERT_TRUE(pdf.ok());
  // Compares the exact text, so the order of the keys counts. The upper-case ending still finds
  // its type, and the file name keeps its case. Four bytes encode to eight characters, two of them
  // padding.
  EXPECT_EQ(to_json(*pdf).dump(),
            R"({"fileName":"Report.PDF","bytesBase64":"JVBERg==","declaredMime":"application/pdf"})");
  // ".gz" is not in the table, so the declaredMime key must be absent, not null.
  EXPECT_EQ(to_json(*read_picked_file(base_ / "archive.tar.gz")).dump(),
            R"({"fileName":"archive.tar.gz","bytesBase64":"Z3o="})");
  EXPECT_EQ(read_picked_file(base_ / "empty.txt")->bytes_base64, "");
  EXPECT_EQ(read_picked_file(outside_).error_message(), "not a file: " + outside_.string());

  struct MimeCase {
    const char* name;
    const char* mime;
  };
  const MimeCase mimes[] = {{"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                            {"a.doc", "application/msword"},   {"a.PNG", "image/png"},
                            {"a.jpeg", "image/jpeg"},         {"a.JPG", "image/jpeg"},
                            {"a.webp", "image/webp"},         {"a.gif", "image/gif"},
                            {"a.markdown", "text/markdown"},  {"a.md", "text/markdown"},
                            {"a.txt", "text/plain"},          {"a.json", "application/json"},
                            {"a.csv", "text/csv"},            {"a.exe", nullptr}};
  for (const auto& m : mimes) {
    SCOPED_TRACE(m.name);
    // No such files are created: the type comes from the name alone.
    const auto mime = declared_mime_for(m.name);
    if (m.mime == nullptr) {
      EXPECT_FALSE(mime.has_value());
    } else {
      // A missing type becomes "" and fails the comparison, so the loop goes on to the remaining
      // cases.
      EXPECT_EQ(mime.value_or(""), m.mime);
    }
  }
}

TEST_F(Vault, PicksFromPathsReadOnlyGrantedFilesWithinTheLimit) {
  std::ofstream(base_ / "a.PDF") << "pdf";
  std::ofstream(base_ / "secret.txt") << "s";
  std::ofstream(base_ / "big.bin") << std::string(2000, 'x');
  // The missing file and the folder are granted on purpose. They get past the grant check and show
  // that an unreadable path is passed over. secret.txt is the one left out.
  std::set<fs::path> granted = {base_ / "a.PDF", base_ / "gone.txt", outside_, base_ / "big.bin"};
  auto is_granted = [&](const fs::path& p) { return granted.count(p) != 0; };

  // Blank entries are not in the granted set, so they must be skipped before the grant is asked
  // for. The last path matches only once its spaces are trimmed. One record out of five entries
  // remains.
  auto picks = picks_from_paths({"", "  ", (base_ / "gone.txt").string(), outside_.string(),
                                 " " + (base_ / "a.PDF").string() + " "},
                                is_granted, 1000);
  ASSERT_TRUE(picks.ok()) << picks.error_message();
  ASSERT_EQ(picks->size(), 1u);
  EXPECT_EQ((*picks)[0].file_name, "a.PDF");
  EXPECT_EQ((*picks)[0].declared_mime.value_or(""), "application/pdf");

  // The file exists and is far below the limit, so only the missing grant can cause this error.
  EXPECT_EQ(picks_from_paths({(base_ / "secret.txt").string()}, is_granted, 1000).error_message(),
            "path was not picked or dropped by the user: " + (base_ / "secret.txt").string());
  // The file is granted but holds 2000 bytes against a limit of 1000. It must be reported, not
  // passed over, and the limit is given in bytes because it is not a whole number of MiB.
  EXPECT_EQ(picks_from_paths({(base_ / "big.bin").string()}, is_granted, 1000).error_message(),
            "file too large: " + (base_ / "big.bin").string() + " (limit 1000 bytes)");
}

TEST_F(Vault, ChosenFilesFailOnTheFirstBadOne) {
  std::ofstream(base_ / "one.md") << "# one";
  auto ok = read_chosen_files({base_ / "one.md"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)[0].declared_mime.value_or(""), "text/markdown");
  // The good file comes first, so this shows that a later failure discards what was already read.
  // The same missing file would merely be passed over by picks_from_paths.
  EXPECT_EQ(read_chosen_files({base_ / "one.md", base_ / "gone"}).error_message(),
            "not a file: " + (base_ / "gone").string());
}

}  // namespace
