/*
 * Checks the log writer against real files in temporary folders. Each test appends lines and
 * compares the whole file text, or provokes a system failure and looks for its message. The cases
 * cover missing folders, existing content, several threads writing at once and paths of the wrong
 * type.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/diagnostics/diagnostics_log.hpp"
#include "quorvel/atomic_file.hpp"
#include "temp_tree.hpp"

namespace quorvel::diagnostics {
namespace {

using quorvel::testing::TempTree;

std::string log_text(const std::filesystem::path& app_data) {
  auto r = read_whole_file(app_data / kDiagnosticsLogFileName);
  // A read failure is recorded but does not stop the test; the empty string returned then makes
  // the caller's comparison fail as well.
  EXPECT_TRUE(r.ok()) << r.error_message();
  return r.ok() ? *r : std::string();
}

TEST(DiagnosticsLog, CreatesTheFolderAndAppendsWholeLines) {
  TempTree tree;
  // Two missing levels, so the test also needs the parents to be created.
  const auto app_data = tree.path() / "data" / "app.quorvel.test";
  ASSERT_TRUE(desktop_append_diagnostics_line(app_data, "[2024-01-02T03:04:05.678Z] WARN first").ok());
  EXPECT_EQ(log_text(app_data), "[2024-01-02T03:04:05.678Z] WARN first\n");
  ASSERT_TRUE(desktop_append_diagnostics_line(app_data, "second | détail ✓").ok());
  EXPECT_EQ(log_text(app_data), "[2024-01-02T03:04:05.678Z] WARN first\nsecond | détail ✓\n");
}

TEST(DiagnosticsLog, NeverTruncatesExistingContent) {
  TempTree tree;
  { std::ofstream(tree.path() / kDiagnosticsLogFileName) << "older line\n"; }
  // An empty line still adds its line feed, which is why the expected text has two feeds in a row
  // after "older line".
  ASSERT_TRUE(desktop_append_diagnostics_line(tree.path(), "").ok());
  ASSERT_TRUE(desktop_append_diagnostics_line(tree.path(), "after").ok());
  EXPECT_EQ(log_text(tree.path()), "older line\n\nafter\n");
}

TEST(DiagnosticsLog, LinesFromManyThreadsStayWhole) {
  TempTree tree;
  // Each line has one repeated letter, so a piece of another thread's line inside it would make it
  // equal to neither string.
  const std::string a(5000, 'a'), b(5000, 'b');
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    writers.emplace_back([&, t] {
      // A failed ASSERT_TRUE leaves only this lambda, so lines lost that way also show in the
      // final count.
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(append_diagnostics_line(tree.path(), t % 2 ? a : b).ok());
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream in(log_text(tree.path()));
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) EXPECT_TRUE(line == a || line == b);
  // Four threads with 50 lines each make 200; two feeds run together or a split line would change
  // the count or fail the comparison above.
  EXPECT_EQ(lines, 200);
}

TEST(DiagnosticsLog, FailuresCarryTheSystemText) {
  // A regular file stands where a parent folder is needed, so the failure comes from creating the
  // folder.
  TempTree tree;
  { std::ofstream(tree.path() / "file") << "x"; }
  auto under_file = append_diagnostics_line(tree.path() / "file" / "app", "line");
  ASSERT_FALSE(under_file.ok());
  EXPECT_NE(under_file.error_message().find("Not a directory"), std::string::npos) << under_file.error_message();

  // Here the folder can be created but the log's own name is taken by a directory, so it is the
  // open that fails.
  std::filesystem::create_directories(tree.path() / "app" / kDiagnosticsLogFileName);
  auto is_folder = append_diagnostics_line(tree.path() / "app", "line");
  ASSERT_FALSE(is_folder.ok());
  EXPECT_NE(is_folder.error_message().find("Is a directory"), std::string::npos) << is_folder.error_message();
}

}  // namespace
}  // namespace quorvel::diagnostics
