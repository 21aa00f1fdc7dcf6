// Several writers of one chat at once, as two windows on one data folder are: writer processes
// and threads add messages and change each one right after it is acknowledged. Afterwards every
// acknowledged message is in the transcript exactly once, with its change.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

constexpr int kPerWriter = 25;

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Child start_writer(const mc::StoreContext& ctx, const std::string& chat, const std::string& tag, bool unlockable) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const std::string count = std::to_string(kPerWriter);
    ::execl(QUORVEL_CHAT_WRITER, QUORVEL_CHAT_WRITER, ctx.app_data_dir.c_str(), chat.c_str(), count.c_str(),
            tag.c_str(), unlockable ? "unlockable" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  return {pid, ::fdopen(pipe_fds[0], "r")};
}

// Every writer, in both processes and both threads, finds folders it cannot lock (as on some
// network and synced mounts), so the writers take turns through the lock file instead.
mc::LockFault unlockable_folders() {
  return [](const fs::path& locked) { return fs::is_directory(locked) ? EOPNOTSUPP : 0; };
}

class WritersTest : public StoreTest, public testing::WithParamInterface<bool> {};

}  // namespace

TEST_P(WritersTest, EveryAcknowledgedMessageOfSeveralWritersIsKept) {
  const bool unlockable = GetParam();
  use_root();
  const std::string chat = create_chat();

  // Expected content by acknowledged id.
  std::map<std::string, std::string> acknowledged;
  std::mutex acknowledged_mutex;
  auto thread_writer = [&](const std::string& tag) {
    mc::StoreContext own;  // a context per thread: the folder memo is not shared
    own.app_data_dir = ctx.app_data_dir;
    own.folder_hints = std::make_shared<mc::ChatFolderHints>();
    own.lock_wait = std::chrono::seconds(60);  // turns are taken; how long one takes is not tested here
    if (unlockable) own.lock_fault = unlockable_folders();
    for (int i = 0; i < kPerWriter; ++i) {
      const std::string content = tag + " " + std::to_string(i);
      auto added = mc::desktop_add_chat_message(own, chat, std::nullopt, "assistant", content, clock + i);
      ASSERT_TRUE(added.ok()) << added.error_message();
      auto st = mc::desktop_update_chat_message(own, chat, added->id, content + " edited");
      ASSERT_TRUE(st.ok()) << st.error_message();
      std::lock_guard lock(acknowledged_mutex);
      acknowledged[added->id] = content + " edited";
    }
  };

  std::vector<std::pair<Child, std::string>> children;
  for (const char* tag : {"process-a", "process-b"}) {
    children.emplace_back(start_writer(ctx, chat, tag, unlockable), tag);
    ASSERT_GT(children.back().first.pid, 0);
  }
  std::thread first(thread_writer, "thread-a");
  std::thread second(thread_writer, "thread-b");
  for (auto& [child, tag] : children) {
    char line[128];
    int index = 0;
    while (std::fgets(line, sizeof line, child.out) != nullptr) {
      std::string id(line);
      if (!id.empty() && id.back() == '\n') id.pop_back();
      std::lock_guard lock(acknowledged_mutex);
      acknowledged[id] = tag + " " + std::to_string(index++) + " edited";
    }
    std::fclose(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tag << " status " << status;
  }
  first.join();
  second.join();

  ASSERT_EQ(acknowledged.size(), 4u * kPerWriter);
  auto messages = mc::desktop_get_chat_messages(ctx, chat);
  ASSERT_TRUE(messages.ok()) << messages.error_message();
  std::map<std::string, std::string> stored;
  for (const auto& m : *messages) EXPECT_TRUE(stored.emplace(m.id, m.content).second) << "twice: " << m.id;
  EXPECT_EQ(stored, acknowledged);
  // No write left a temporary file behind.
  for (const auto& entry : fs::directory_iterator(folder_of(chat)))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(FolderLocks, WritersTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnlockableFolders" : "LockableFolders"; });

}  // namespace quorvel::test
