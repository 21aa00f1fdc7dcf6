// The real runner: programs started directly from an argument vector, never through a shell.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "app/links/external_links.hpp"
#include "quorvel/atomic_file.hpp"
#include "temp_tree.hpp"

namespace quorvel::links {
namespace {

using quorvel::testing::TempTree;

// Covers the three ways a run can end: an exit code, a signal and a failed start. The shell here
// is just the program being run, chosen because it can end itself as asked.
TEST(SystemProgramRunner, ReportsExitCodesAndSignals) {
  auto& runner = system_program_runner();
  auto ok = runner.run_and_wait({"true"});
  ASSERT_TRUE(ok.ok()) << ok.error_message();
  EXPECT_TRUE(ok->exited);
  EXPECT_EQ(ok->code, 0);
  auto three = runner.run_and_wait({"sh", "-c", "exit 3"});
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(describe_exit(*three), "exit code: 3");
  // $$ is the shell's own process id, so it kills itself and the runner sees a signal instead of
  // an exit code.
  auto killed = runner.run_and_wait({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(describe_exit(*killed), "signal: 9 (SIGKILL)");
  // A name with a slash is not looked up in PATH. The failure must come back as an error, not as a
  // ChildExit with some code.
  auto missing = runner.run_and_wait({"/nonexistent/quorvel-opener"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_message(), "No such file or directory");
}

// Through a shell, `test a;false` would run `false` and end with 1; run directly, `test`
// sees the single non-empty argument "a;false" and ends with 0.
TEST(SystemProgramRunner, PassesArgumentsWithoutAShell) {
  auto r = system_program_runner().run_and_wait({"test", "a;false"});
  ASSERT_TRUE(r.ok()) << r.error_message();
  EXPECT_EQ(describe_exit(*r), "exit code: 0");
}

// A stand-in "xdg-open" first on PATH: it records its arguments and ends with a chosen status.
class FakeOpenerOnPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the setenv of PATH below may invalidate the pointer
    // getenv returned.
    const char* old = ::getenv("PATH");
    old_path_ = old != nullptr ? old : "";
    const auto bin = tree_.path() / "bin";
    // The script writes the argument count first, then each argument on its own line. Mode 0755
    // makes it executable, which running it by name requires.
    ASSERT_TRUE(write_file_atomically(bin / "xdg-open",
                                      "#!/bin/sh\n"
                                      "printf '%s\\n' \"$#\" \"$@\" > \"$QUORVEL_FAKE_OPENER_OUT\"\n"
                                      "exit \"${QUORVEL_FAKE_OPENER_STATUS:-0}\"\n",
                                      {.mode = 0755})
                    .ok());
    ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
    ::setenv("QUORVEL_FAKE_OPENER_OUT", out().c_str(), 1);
  }
  // The environment belongs to the whole process, so what a test changed would otherwise reach the
  // tests that run after it.
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("QUORVEL_FAKE_OPENER_OUT");
    ::unsetenv("QUORVEL_FAKE_OPENER_STATUS");
  }
  std::filesystem::path out() const { return tree_.path() / "opener-args.txt"; }
  // An unreadable file gives an empty string, so an opener that never ran shows up as a mismatch
  // with the expected text.
  std::string recorded() const {
    auto r = read_whole_file(out());
    return r.ok() ? *r : std::string();
  }

  TempTree tree_;
  std::string old_path_;
};

TEST_F(FakeOpenerOnPath, DesktopCommandRunsTheOpenerWithOneArgument) {
  ASSERT_TRUE(desktop_open_external_http_url("  https://example.com/a b;$(id)\n").ok());
  // The leading 1 is the argument count: the space, ";" and "$(id)" neither split the address nor
  // got expanded. The final line feed comes from printf, as the one in the input was trimmed.
  EXPECT_EQ(recorded(), "1\nhttps://example.com/a b;$(id)\n");
}

TEST_F(FakeOpenerOnPath, NonZeroStatusBecomesTheErrorText) {
  ::setenv("QUORVEL_FAKE_OPENER_STATUS", "1", 1);
  const Status st = desktop_open_external_http_url("https://example.com");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "open command exited exit code: 1");
}

TEST_F(FakeOpenerOnPath, ShellOpenerRunsTheSameProgram) {
  ASSERT_TRUE(open_external_url("mailto:someone@example.com").ok());
  EXPECT_EQ(recorded(), "1\nmailto:someone@example.com\n");
}

TEST_F(FakeOpenerOnPath, MissingOpenerFailsWithTheSystemText) {
  const auto empty = tree_.path() / "empty";
  std::filesystem::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  const Status st = desktop_open_external_http_url("https://example.com");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "No such file or directory");
}

}  // namespace
}  // namespace quorvel::links
