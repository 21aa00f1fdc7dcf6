// Every chat folder on disk is listed, and each can be removed on its own: a transcript that
// cannot be read is listed with its reason, copies of one chat are listed apart by their
// folders, and deleting a chat never deletes another chat kept inside its folder.
#include <algorithm>
#include <set>

#include "store_fixture.hpp"

namespace quorvel::test {

// Checks listing and deleting chats through the store's calls on real folders. Each test lays out
// folders, deletes through the store and checks both the disk and the next listing. A readable
// chat whose id appears once is addressed by id alone. A folder that cannot be read, or shares its
// id with another, is listed with a folder key, and the delete takes that key together with the
// listed id.
TEST_F(StoreTest, ATranscriptThatCannotBeReadIsListedWithItsReasonAndCanBeDeleted) {
  const fs::path root = use_root();
  const std::string kept = create_chat();
  struct Odd {
    const char* folder;
    std::string text;
    const char* reason_start;
  };
  // Three ways to fail: plain text without front matter, bytes that are not valid UTF-8, and front
  // matter that lacks an id. Only the start of each reason is compared, so the rest of the wording
  // may change.
  const std::vector<Odd> odd = {
      {"notes--a1b2c3", "just some notes\n", "conversation.md cannot be read: "},
      {"bytes--d4e5f6", "\x80\x81 not a transcript in any encoding\n", "conversation.md"},
      {"no-id--a7b8c9", "---\ntitle: x\nupdatedAt: 2025-01-01T00:00:00.000Z\n---\n", "conversation.md"},
  };
  for (const auto& o : odd) write_file(root / "chats" / o.folder / "conversation.md", o.text);

  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok()) << list.error_message();
  ASSERT_EQ(list->size(), 1u + odd.size());
  for (const auto& o : odd) {
    // Looked up by folder key, because these transcripts give no id to search for.
    const auto it = std::find_if(list->begin(), list->end(), [&](const auto& s) { return s.folder_key == o.folder; });
    ASSERT_NE(it, list->end()) << o.folder;
    EXPECT_EQ(it->title, std::string(o.folder) + " (cannot be read)");
    ASSERT_TRUE(it->problem) << o.folder;
    EXPECT_TRUE(it->problem->starts_with(o.reason_start)) << *it->problem;
    const auto json = mc::chat_summary_to_json(*it);
    EXPECT_EQ(json.at("folderKey"), o.folder);
    EXPECT_EQ(json.at("problem"), *it->problem);
    ASSERT_TRUE(mc::desktop_delete_chat(ctx, it->id, *it->folder_key).ok()) << o.folder;
    EXPECT_FALSE(fs::exists(root / "chats" / o.folder));
  }
  list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, kept);
  EXPECT_FALSE(list->front().folder_key);
  EXPECT_FALSE(list->front().problem);
  // The JSON leaves the key out altogether for an ordinary chat, rather than writing a null.
  EXPECT_EQ(mc::chat_summary_to_json(list->front()).count("folderKey"), 0u);
}

TEST_F(StoreTest, CopiesOfOneChatAreListedApartAndADeleteRemovesOnlyTheFolderItNames) {
  const fs::path root = use_root();
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Trip").ok());
  const fs::path folder = root / "chats" / "trip--000000";
  const fs::path copy = root / "chats" / "trip--000000 (conflicted copy)";
  // Without the recursive option this copies the files directly in the folder but no subfolders.
  // That includes the transcript, so both folders now claim the same id.
  fs::copy(folder, copy);

  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_EQ(list->size(), 2u);
  std::set<std::string> keys;
  for (const auto& s : *list) {
    EXPECT_EQ(s.id, id);
    ASSERT_TRUE(s.folder_key);
    keys.insert(*s.folder_key);
  }
  EXPECT_EQ(keys, (std::set<std::string>{"trip--000000", "trip--000000 (conflicted copy)"}));

  // A key that names no chat folder of this id, or leads outside the chats folder, deletes nothing.
  for (const std::string bad : {"../chats/trip--000000", "/etc", "", "missing--000000", "."}) {
    // The first key resolves to the real folder and is still refused, so a key has to match as
    // listed, not merely lead to the right place.
    auto st = mc::desktop_delete_chat(ctx, id, bad);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.error_message(), "could not find a conversation folder for that chat id") << bad;
  }
  const std::string other = create_chat();
  // The folder exists but belongs to the first chat, so id and key must agree before anything is
  // deleted.
  EXPECT_FALSE(mc::desktop_delete_chat(ctx, other, std::string("trip--000000")).ok());

  ASSERT_TRUE(mc::desktop_delete_chat(ctx, id, std::string("trip--000000 (conflicted copy)")).ok());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(folder / "conversation.md"));
  list = mc::desktop_list_chat_summaries(ctx);
  // The two left are the original and the second chat. No id is shared any more, so neither entry
  // carries a folder key.
  ASSERT_EQ(list->size(), 2u);
  for (const auto& s : *list) EXPECT_FALSE(s.folder_key) << s.id;
}

TEST_F(StoreTest, DeletingAChatKeepsAnotherChatDroppedInsideItsFolder) {
  const fs::path root = use_root();
  const std::string outer = create_chat();
  const std::string inner = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, inner, std::nullopt, "user", "keep me", clock).ok());
  const fs::path outer_folder = root / "chats" / ("new-chat--" + outer);
  // Moves one chat's whole folder into the other's, so removing the outer folder recursively would
  // take the inner chat with it.
  fs::rename(root / "chats" / ("new-chat--" + inner), outer_folder / ("new-chat--" + inner));

  ASSERT_TRUE(mc::desktop_delete_chat(ctx, outer).ok());
  EXPECT_FALSE(fs::exists(outer_folder / "conversation.md"));
  EXPECT_FALSE(fs::exists(outer_folder / "scheduled.json"));
  EXPECT_TRUE(fs::exists(outer_folder / ("new-chat--" + inner) / "conversation.md"));
  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, inner);
  // Reading the message back by id shows that the nested chat is still found and its content is
  // intact.
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, inner)->size(), 1u);
}

}  // namespace quorvel::test
