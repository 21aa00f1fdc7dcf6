// Moving the chat data root with migration, there and back: one chat stays one folder whatever
// it was renamed to, the newer transcript wins and nothing the other held is dropped.
#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

// Builds chats through the store's own calls, switches the configured root with
// desktop_set_chat_root, and then checks both what the store answers and which folders lie on
// disk. The third argument of that call decides what happens: a path has that root's chats brought
// into the new one, nullopt only switches. The chat id stays the same across the moves, so it can
// be used to look the chat up before and after. Message times are taken from the fixture's clock,
// with offsets that make one transcript newer than the other.
class RootMergeTest : public StoreTest {
 protected:
  std::vector<fs::path> chat_folders(const fs::path& root) {
    std::vector<fs::path> out;
    EXPECT_TRUE(mc::collect_conversation_folders(mc::resolve_chats_dir(root), out).ok());
    return out;
  }
  std::vector<std::string> contents(const std::string& id) {
    std::vector<std::string> out;
    auto messages = mc::desktop_get_chat_messages(ctx, id);
    EXPECT_TRUE(messages.ok()) << messages.error_message();
    if (messages.ok())
      for (const auto& m : messages.value()) out.push_back(m.content);
    return out;
  }
};

}  // namespace

TEST_F(RootMergeTest, ThereAndBackKeepsOneChatWithEveryMessageUnderItsNewName) {
  const fs::path first = use_root("first");
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "one", clock).ok());

  fs::create_directories(dir.path() / "second");
  // Later writes must carry later times, so that the copy in `second` is the newer one when both
  // roots hold this chat on the way back.
  clock += 1000;
  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, (dir.path() / "second").string(), first.string()).ok());
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "two", clock).ok());
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "assistant", "three", clock + 1).ok());
  clock += 1000;
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Trip to Rome").ok());

  // Both roots hold the id now: `first` still has the untitled chat with "one" alone, `second` has
  // three messages and the new title.
  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, first.string(), fs::canonical(dir.path() / "second").string()).ok());
  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().title, "Trip to Rome");
  EXPECT_FALSE(list->front().folder_key);
  EXPECT_EQ(contents(id), (std::vector<std::string>{"one", "two", "three"}));
  const auto folders = chat_folders(first);
  ASSERT_EQ(folders.size(), 1u);
  // The name is the title in lower case with dashes, then the first six characters of the id; the
  // ids the fixture numbers begin with 00000000.
  EXPECT_EQ(folders.front().filename(), "trip-to-rome--000000");
  EXPECT_FALSE(fs::exists(folders.front() / "conversation-older-copy.md"));  // it held nothing more

  // The next message goes to that one folder.
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "four", clock + 2).ok());
  EXPECT_EQ(contents(id), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(chat_folders(first).size(), 1u);
}

TEST_F(RootMergeTest, WhenBothRootsChangedTheOlderTranscriptIsKeptBesideTheNewer) {
  const fs::path first = use_root("first");
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "one", clock).ok());
  const fs::path second = dir.path() / "second";
  fs::create_directories(second);
  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, second.string(), first.string()).ok());
  // Stamped later than the message added to the first root below, though stored before it: a merge
  // that went by the files' change times would pick the wrong transcript.
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "newer", clock + 2000).ok());
  // Meanwhile the first root got a message of its own (another machine, say), older than that.
  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, first.string(), std::nullopt).ok());
  // The switch just above names no old root, so nothing was merged yet and this message lands in a
  // transcript that holds only "one".
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "only here", clock + 1000).ok());
  const std::string only_here = read_file(chat_folders(first).front() / "conversation.md");

  for (int round = 0; round < 2; ++round) {  // migrating twice keeps one copy
    ASSERT_TRUE(mc::desktop_set_chat_root(ctx, first.string(), fs::canonical(second).string()).ok());
  }
  // The two transcripts are not mixed message by message: the newer one is the chat, and "only
  // here" survives in the copy beside it.
  EXPECT_EQ(contents(id), (std::vector<std::string>{"one", "newer"}));
  const auto folders = chat_folders(first);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(read_file(folders.front() / "conversation-older-copy.md"), only_here);
  EXPECT_FALSE(fs::exists(folders.front() / "conversation-older-copy-2.md"));
  EXPECT_EQ(mc::desktop_list_chat_summaries(ctx)->size(), 1u);
}

TEST_F(RootMergeTest, ANewRootInsideTheOldOneIsRefused) {
  const fs::path first = use_root("first");
  const std::string id = create_chat();
  // One folder lies within the chats folder and one elsewhere under the old root, so the refusal
  // has to cover the whole root.
  for (const fs::path& inner : {first / "chats" / "inner", first / "elsewhere"}) {
    fs::create_directories(inner);
    auto st = mc::desktop_set_chat_root(ctx, inner.string(), first.string());
    ASSERT_FALSE(st.ok()) << inner;
    EXPECT_EQ(st.error_message(), "the new data folder cannot be inside the old one");
    // The check must come before the new root is prepared, or readme files and folders would be
    // left in it.
    EXPECT_TRUE(fs::is_empty(inner)) << inner;
  }
  EXPECT_EQ(mc::desktop_get_chat_root(ctx).value(), std::optional(first.string()));
  EXPECT_EQ(mc::desktop_list_chat_summaries(ctx)->size(), 1u);
}

TEST_F(RootMergeTest, CopiesOfOneChatInTheOldRootBecomeOneChat) {
  const fs::path first = use_root("first");
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "one", clock).ok());
  const fs::path folder = chat_folders(first).front();
  // The copied transcript carries the same chat id under another folder name, so only the id tells
  // that the two are one chat.
  fs::copy(folder, folder.parent_path() / (folder.filename().string() + " (conflicted copy)"));
  const fs::path second = dir.path() / "second";
  fs::create_directories(second);
  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, second.string(), first.string()).ok());
  EXPECT_EQ(chat_folders(second).size(), 1u);
  EXPECT_EQ(contents(id), (std::vector<std::string>{"one"}));
}

}  // namespace quorvel::test
