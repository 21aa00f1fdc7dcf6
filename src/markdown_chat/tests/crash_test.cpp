// A writer killed with SIGKILL at random points while it rewrites transcripts leaves
// every transcript whole: the old version or the new one, never a torn mix.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "crash_content.hpp"
#include "store_fixture.hpp"

namespace quorvel::test {

TEST_F(StoreTest, KilledWriterLeavesEveryTranscriptOldOrNew) {
  use_root();
  std::vector<std::string> chats;
  for (int c = 0; c < 3; ++c) {
    chats.push_back(create_chat());
    ASSERT_TRUE(mc::desktop_add_chat_message(ctx, chats.back(), std::nullopt, "assistant", crash_content(0, c), clock).ok());
  }
  std::mt19937 rng(20250304);
  for (int round = 0; round < 25; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv = {const_cast<char*>(QUORVEL_CRASH_WRITER),
                                 const_cast<char*>(ctx.app_data_dir.c_str())};
      for (auto& id : chats) argv.push_back(id.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // Let a random number of updates complete, then kill at a random moment of the next ones.
    const int updates = 1 + static_cast<int>(rng() % 6);
    char byte;
    int done = 0;
    while (done < updates && ::read(out[0], &byte, 1) == 1) ++done;
    const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 4000);
    while (std::chrono::steady_clock::now() < spin_until) {
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    ASSERT_EQ(done, updates) << "the writer stopped early, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;

    for (std::size_t c = 0; c < chats.size(); ++c) {
      auto messages = mc::desktop_get_chat_messages(ctx, chats[c]);
      ASSERT_TRUE(messages.ok()) << "round " << round << ": " << messages.error_message();
      ASSERT_EQ(messages->size(), 1u);
      const auto version = crash_content_version(messages->front().content);
      ASSERT_TRUE(version) << "round " << round << " chat " << c;
      EXPECT_EQ(messages->front().content, crash_content(*version, static_cast<int>(c))) << "torn in round " << round;
    }
    auto list = mc::desktop_list_chat_summaries(ctx);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), chats.size());
  }
  // However often a write was cut off, each transcript has at most its one temporary file beside it.
  for (const auto& id : chats) {
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(folder_of(id))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("conversation.md.tmp-")) {
        ++temporaries;
        continue;
      }
      EXPECT_TRUE(name == "conversation.md" || name == "scheduled.json") << name;
    }
    EXPECT_LE(temporaries, 1) << id;
  }
}

}  // namespace quorvel::test
