/*
 * Tests child processes by running real programs and watching them through pipes, exit results and
 * process ids. A test fills a ChildSpec, spawns it, takes the pipe ends it needs and reads until
 * end of output. Two tests check that stopping a child, by call or by destructor, leaves no
 * process behind.
 */
#include "quorvel/child_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvel::ChildProcess;
using quorvel::ChildSpec;
using quorvel::ChildStream;

// Blocks until every holder of the write end has closed it; a read error also ends the loop and
// looks like end of output.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(ChildProcess, PipesArgumentsAndEnvironment) {
  ChildSpec spec;
  spec.program = "sh";
  // After the script, sh takes the next argument as $0, so "arg one" is $1; its space shows that
  // arguments are not split again.
  spec.args = {"-c", "read line; printf '%s|%s|%s' \"$line\" \"$1\" \"$QUORVEL_TEST_VALUE\"", "sh", "arg one"};
  spec.env = {{"QUORVEL_TEST_VALUE", "v=1"}};
  spec.stdin_mode = ChildStream::kPipe;
  spec.stdout_mode = ChildStream::kPipe;
  auto child = ChildProcess::spawn(spec);
  ASSERT_TRUE(child.ok()) << child.error_message();
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  ASSERT_EQ(::write(in.get(), "hello\n", 6), 6);
  in.reset();
  EXPECT_EQ(read_all(out.get()), "hello|arg one|v=1");
  auto exit = child->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);
}

TEST(ChildProcess, MissingProgramFailsWithSystemText) {
  ChildSpec spec;
  spec.program = "/nonexistent/quorvel-no-such-program";
  auto child = ChildProcess::spawn(spec);
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error_message(), "No such file or directory");
}

TEST(ChildProcess, StopKillsTheWholeGroupAndReaps) {
  ChildSpec spec;
  spec.program = "sh";
  // The grandchild keeps the output pipe open; stopping must end it too, or read never ends.
  spec.args = {"-c", "sleep 300 & echo started; wait"};
  spec.stdout_mode = ChildStream::kPipe;
  auto child = ChildProcess::spawn(spec);
  ASSERT_TRUE(child.ok()) << child.error_message();
  auto out = child->take_stdout();
  char buf[16];
  // Waits for the shell's output, which follows the launch of sleep, so the grandchild exists when
  // stop_and_reap runs.
  ASSERT_GT(::read(out.get(), buf, sizeof buf), 0);
  const pid_t pid = child->pid();
  child->stop_and_reap();
  EXPECT_TRUE(child->reaped());
  EXPECT_EQ(read_all(out.get()), "");  // end of output: every writer is gone
  // Signal 0 just tests whether the pid exists, and a zombie would still count.
  EXPECT_EQ(::kill(pid, 0), -1);        // no zombie left behind
}

TEST(ChildProcess, SigpipeIsDefaultInTheChildEvenWhenTheHostIgnoresIt) {
  ::signal(SIGPIPE, SIG_IGN);
  ChildSpec spec;
  spec.program = "sh";
  // Ignored signals stay ignored across exec, so cat, replacing the shell, prints the mask the
  // child was started with.
  spec.args = {"-c", "exec cat /proc/self/status"};
  spec.stdout_mode = ChildStream::kPipe;
  auto child = ChildProcess::spawn(spec);
  ASSERT_TRUE(child.ok());
  auto out = child->take_stdout();
  const std::string text = read_all(out.get());
  // SIGPIPE is signal 13: bit 12 of the ignored mask must be clear.
  const auto pos = text.find("SigIgn:");
  ASSERT_NE(pos, std::string::npos);
  // The 7 skips "SigIgn:"; stoull passes over the blank before the hex digits.
  const unsigned long long mask = std::stoull(text.substr(pos + 7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << 12), 0ULL);
}

TEST(ChildProcess, DestructorStopsARunningChild) {
  pid_t pid;
  {
    ChildSpec spec;
    spec.program = "sleep";
    spec.args = {"300"};
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child.ok());
    pid = child->pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
