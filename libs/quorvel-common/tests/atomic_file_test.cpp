#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "quorvel/atomic_file.hpp"

namespace fs = std::filesystem;

TEST(AtomicFile, CreatesParentsReplacesAndLeavesNoTemporary) {
  const fs::path dir = fs::temp_directory_path() / ("qv-atomic-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path target = dir / "a" / "b" / "file.txt";
  ASSERT_TRUE(quorvel::write_file_atomically(target, "first").ok());
  ASSERT_TRUE(quorvel::write_file_atomically(target, "second", {.mode = 0600}).ok());
  EXPECT_EQ(*quorvel::read_whole_file(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(target.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
  fs::remove_all(dir);
}

TEST(AtomicFile, ReportsTheOperatingSystemError) {
  auto r = quorvel::read_whole_file("/nonexistent/quorvel/file");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error_message().find("No such file"), std::string::npos);
}
