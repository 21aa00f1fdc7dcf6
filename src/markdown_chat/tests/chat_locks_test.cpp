// A chat that another writer holds: a second window stopped (or hung on its disk) while it holds
// a chat's lock makes changes to that chat fail after a bounded wait instead of blocking this
// one; folders that cannot be locked at all are changed through a lock file, or not at all.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "markdown_chat/chat_folder_lock.hpp"
#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

// A second process that locks `folder` as a writer does, then is stopped while it holds it.
class StoppedHolder {
 public:
  explicit StoppedHolder(const fs::path& folder) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (locked_) ::kill(pid_, SIGSTOP);
  }
  ~StoppedHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

class ChatLockTest : public StoreTest {};

}  // namespace

TEST_F(ChatLockTest, ChangesToAChatAStoppedWindowHoldsFailAfterTheWaitAndTheRestGoesOn) {
  use_root();
  const std::string held = create_chat();
  const std::string other = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, held, std::nullopt, "user", "before", clock).ok());
  const fs::path folder = folder_of(held);
  const std::string transcript = read_file(folder / "conversation.md");
  ctx.lock_wait = std::chrono::milliseconds(40);
  ctx.folder_hints = std::make_shared<mc::ChatFolderHints>();  // the hint path waits the same way

  std::optional<StoppedHolder> holder(std::in_place, folder);
  ASSERT_TRUE(holder->locked());
  const std::string busy = "This chat is being written by another Quorvel window";
  struct Change {
    const char* name;
    std::function<Status()> run;
  };
  const std::vector<Change> changes = {
      {"add",
       [&]() -> Status {
         auto added = mc::desktop_add_chat_message(ctx, held, std::nullopt, "user", "x", clock);
         if (!added.ok()) return added.error();
         return {};
       }},
      {"rename", [&] { return mc::desktop_touch_chat_meta(ctx, held, "Renamed"); }},
      {"category",
       [&] { return mc::desktop_set_chat_category_path(ctx, held, std::vector<std::string>{"Work"}, true, std::nullopt); }},
      {"schedule", [&] { return mc::desktop_set_conversation_scheduled_state(ctx, held, "{}"); }},
      {"delete", [&] { return mc::desktop_delete_chat(ctx, held); }},
  };
  for (const auto& change : changes) {
    const auto start = std::chrono::steady_clock::now();
    const Status st = change.run();
    ASSERT_FALSE(st.ok()) << change.name;
    EXPECT_EQ(st.error_message(), busy) << change.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << change.name;
  }
  EXPECT_EQ(read_file(folder / "conversation.md"), transcript);
  // Reading, listing and the other chats are not held up.
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, held)->size(), 1u);
  EXPECT_EQ(mc::desktop_list_chat_summaries(ctx)->size(), 2u);
  EXPECT_TRUE(mc::desktop_add_chat_message(ctx, other, std::nullopt, "user", "elsewhere", clock).ok());

  holder.reset();  // the stopped window is gone, and its lock with it
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, held, std::nullopt, "user", "after", clock + 1).ok());
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, held)->size(), 2u);
}

TEST_F(ChatLockTest, AFolderThatCannotBeLockedIsChangedUnderALockFileThatMovesWithIt) {
  use_root();
  const std::string id = create_chat();
  ctx.lock_fault = [](const fs::path& locked) { return fs::is_directory(locked) ? ENOLCK : 0; };
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "hello", clock).ok());
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Trip to Rome").ok());
  const fs::path folder = folder_of(id);
  EXPECT_EQ(folder.filename(), "trip-to-rome--000000");
  EXPECT_TRUE(fs::exists(folder / ".quorvel-chat.lock"));

  // The lock file is held like the folder's lock: a second writer waits for it, then gives up.
  const int fd = ::open((folder / ".quorvel-chat.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ctx.lock_wait = std::chrono::milliseconds(20);
  auto busy = mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "waits", clock);
  ::close(fd);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error_message(), "This chat is being written by another Quorvel window");
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id)->size(), 1u);
}

TEST_F(ChatLockTest, WhereNothingCanBeLockedChangesAreRefusedAndNothingChanges) {
  use_root();
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "kept", clock).ok());
  const fs::path folder = folder_of(id);
  const std::string transcript = read_file(folder / "conversation.md");
  ctx.lock_fault = [](const fs::path&) { return EOPNOTSUPP; };

  auto added = mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "refused", clock);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error_message(),
            "This chat's folder cannot be locked, so it is not changed (two windows could overwrite each other's "
            "messages): " + folder.string() + ": Operation not supported");
  EXPECT_FALSE(mc::desktop_touch_chat_meta(ctx, id, "Other").ok());
  EXPECT_FALSE(mc::desktop_create_chat(ctx, std::nullopt).ok());
  EXPECT_EQ(read_file(folder / "conversation.md"), transcript);
  EXPECT_EQ(folder_of(id), folder);
}

}  // namespace quorvel::test
