/*
 * Tests file replacement on a real file system: whole writes with missing parent folders, the text
 * of a read error, and the two steps of stage and commit when writers overlap. The tests that
 * write work in a folder named after the process id and clear it at the start and end.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "quorvel/atomic_file.hpp"

namespace fs = std::filesystem;

TEST(AtomicFile, CreatesParentsReplacesAndLeavesNoTemporary) {
  const fs::path dir = fs::temp_directory_path() / ("qv-atomic-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path target = dir / "a" / "b" / "file.txt";
  ASSERT_TRUE(quorvel::write_file_atomically(target, "first").ok());
  // Writes over an existing file this time, and sets a mode that stat then confirms through the
  // permission bits.
  ASSERT_TRUE(quorvel::write_file_atomically(target, "second", {.mode = 0600}).ok());
  EXPECT_EQ(*quorvel::read_whole_file(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(target.parent_path())) ++entries;
  // One entry means the target alone is left; a forgotten temporary would make it two.
  EXPECT_EQ(entries, 1);
  fs::remove_all(dir);
}

TEST(AtomicFile, ReportsTheOperatingSystemError) {
  auto r = quorvel::read_whole_file("/nonexistent/quorvel/file");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error_message().find("No such file"), std::string::npos);
}

// Two writers that stage the same file at once (a folder no lock can order) each get their own
// temporary file: neither removes or renames the other's, and the file ends up whole, as one
// of the two wrote it.
TEST(AtomicFile, StagedReplacementsOfOneFileNeverShareATemporaryFile) {
  const fs::path dir = fs::temp_directory_path() / ("qv-staged-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  quorvel::FolderReplacement first{dir_fd, "conversation.md", "conversation.md.tmp", dir / "conversation.md", 0644, {}};
  // Copied before staging, so a difference in staged_name afterwards comes from stage_replacement.
  quorvel::FolderReplacement second = first;
  ASSERT_TRUE(quorvel::stage_replacement(first, "first").ok());
  ASSERT_TRUE(quorvel::stage_replacement(second, "second").ok());
  EXPECT_NE(first.staged_name, second.staged_name);
  EXPECT_TRUE(first.staged_name.starts_with("conversation.md.tmp-")) << first.staged_name;
  // Committed in reverse order: the later commit wins, so the file holds "first" although second
  // was staged last.
  ASSERT_TRUE(quorvel::commit_replacement(second).ok());
  ASSERT_TRUE(quorvel::commit_replacement(first).ok());
  EXPECT_EQ(quorvel::read_whole_file(dir / "conversation.md").value(), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  ::close(dir_fd);
  fs::remove_all(dir);
}
