// Titles and folders: a rename cut short keeps the title it was writing, and a chat whose
// transcript cannot be read (or whose id names more than one folder) can still be renamed and
// moved, by its folder, without its transcript being rewritten.
#include <algorithm>

#include "markdown_chat/chat_folder_lock.hpp"
#include "store_fixture.hpp"

namespace quorvel::test {

namespace {

constexpr const char* kId = "a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b";

}  // namespace

// A rename stages the new transcript in the folder, renames the folder, then puts the transcript
// in place. Killed in between, it leaves the folder under its new name beside a transcript that
// still carries the old title, and the staged one. The next listing writes the staged title: its
// words, not the ones rebuilt from the folder name (which lose accents and punctuation).
TEST_F(StoreTest, ATitleSurvivesARenameCutShort) {
  struct Case {
    const char* what;
    bool folder_renamed;             // the rename got as far as the folder's new name
    const char* folder_name;         // the folder's name then (staged title's slug unless renamed by hand)
    const char* expected_title;
  };
  const std::string staged_title = "Café à Paris!";
  const std::string staged_folder = mc::chat_slug(staged_title) + "--a1b2c3";
  const std::vector<Case> cases = {
      {"cut after the folder took its new name", true, staged_folder.c_str(), "Café à Paris!"},
      {"cut before the folder was renamed", false, "old-plans--a1b2c3", "Old plans"},
      {"the folder renamed by hand beside a stale staged transcript", true, "rome-2025--a1b2c3", "Rome 2025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path chats = use_root("root-" + std::to_string(&c - cases.data())) / "chats";
    ASSERT_EQ(create_chat(kId), kId);
    ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, kId, "Old plans").ok());
    ASSERT_TRUE(mc::desktop_add_chat_message(ctx, kId, std::nullopt, "user", "Where to eat?", clock).ok());
    const fs::path folder = chats / "old-plans--a1b2c3";
    const std::string before = read_file(folder / "conversation.md");

    {
      auto locked = mc::store::LockedChatFolder::lock(folder, ctx);
      ASSERT_TRUE(locked.ok() && locked.value());
      auto conv = mc::parse_conversation_md(before);
      ASSERT_TRUE(conv.ok());
      conv->frontmatter.title = staged_title;
      ASSERT_TRUE(locked.value()->stage_file("conversation.md",
                                             mc::render_conversation_md(conv->frontmatter, conv->messages)));
      if (c.folder_renamed) ASSERT_TRUE(locked.value()->rename_to(chats / c.folder_name, "taken"));
    }  // the writer dies here: nothing is committed or cleaned up

    clock += 5000;
    auto list = mc::desktop_list_chat_summaries(ctx);
    ASSERT_TRUE(list.ok()) << list.error_message();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().id, kId);
    EXPECT_EQ(list->front().title, c.expected_title);
    const fs::path now_at = chats / c.folder_name;
    auto conv = mc::parse_conversation_md(read_file(now_at / "conversation.md"));
    ASSERT_TRUE(conv.ok()) << conv.error_message();
    EXPECT_EQ(conv->frontmatter.title, c.expected_title);
    ASSERT_EQ(conv->messages.size(), 1u);
    EXPECT_EQ(conv->messages.front().content, "Where to eat?");
    if (!c.folder_renamed) EXPECT_EQ(read_file(now_at / "conversation.md"), before);
    // Listed again, the title stays as it is.
    EXPECT_EQ(mc::desktop_list_chat_summaries(ctx).value().front().title, c.expected_title);
  }
}

// A chat listed with a problem is renamed and moved by its folder key: the folder takes the new
// name or place, and the transcript it cannot read stays byte for byte as it was. A copy of a
// readable chat (its id listed twice) is renamed by its key like any chat, the other copy left be.
TEST_F(StoreTest, AChatNamedByItsFolderIsRenamedAndMovedWithoutRewritingItsTranscript) {
  const fs::path chats = use_root() / "chats";
  const std::string full_id = "0f1e2d3c-4b5a-4978-8665-544332211000";
  const std::string not_utf8 = "\x80\x81 not a transcript in any encoding\n";
  write_file(chats / "notes--a1b2c3" / "conversation.md", "just some notes\n");
  write_file(chats / "notes--a1b2c3" / "attachments" / "a.txt", "kept");
  write_file(chats / ("new-chat--" + full_id) / "conversation.md", not_utf8);
  write_file(chats / "no-id--a7b8c9" / "conversation.md", "---\ntitle: x\nupdatedAt: 2025-01-01T00:00:00.000Z\n---\n");
  write_file(chats / "taken--a1b2c3" / "scheduled.json", "{}");
  write_file(chats / "archive" / "trip-plans--a1b2c3" / "note.txt", "not a chat");
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Trip").ok());
  fs::copy(chats / "trip--000000", chats / "trip--000000 (conflicted copy)", fs::copy_options::recursive);

  auto listed_at = [&](const std::string& key) -> std::optional<mc::ChatSummary> {
    auto list = mc::desktop_list_chat_summaries(ctx);
    EXPECT_TRUE(list.ok());
    for (const auto& s : list.value())
      if (s.folder_key == key) return s;
    return std::nullopt;
  };
  auto id_at = [&](const std::string& key) {
    auto s = listed_at(key);
    EXPECT_TRUE(s) << key;
    return s ? s->id : std::string();
  };

  struct Step {
    const char* what;
    std::string key;                             // the folder key the listing gave
    std::optional<std::string> title;            // a rename, else a move to `path`
    std::vector<std::string> path;
    std::string moved_to;                        // the folder's key afterwards ("" when the step fails)
    std::optional<std::string> error;
    std::optional<std::string> listed_title;     // the listed title afterwards (readable chats)
  };
  const std::vector<Step> steps = {
      {"rename a folder that is not a transcript", "notes--a1b2c3", "Trip plans", {}, "trip-plans--a1b2c3", {}, {}},
      {"rename one named by its full id", "new-chat--" + full_id, "Old ideas", {}, "old-ideas--" + full_id, {}, {}},
      {"move one without a chat id", "no-id--a7b8c9", {}, {"Work", "Plans"}, "work/plans/no-id--a7b8c9", {}, {}},
      {"move it back, emptied category folders go", "work/plans/no-id--a7b8c9", {}, {}, "no-id--a7b8c9", {}, {}},
      {"rename onto a taken name", "trip-plans--a1b2c3", "Taken", {}, "",
       "cannot rename chat folder: a folder with that name already exists", {}},
      {"move onto a taken name", "trip-plans--a1b2c3", {}, {"Archive"}, "", "target conversation folder already exists",
       {}},
      {"a key outside the chats folder", "../chats/trip-plans--a1b2c3", "X", {}, "",
       "could not find a conversation folder for that chat id", {}},
      {"rename one copy of a chat listed twice", "trip--000000 (conflicted copy)", "Trip copy", {}, "trip-copy--000000",
       {}, "Trip copy"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const bool readable = step.listed_title.has_value();
    const std::string listed_id = step.key.starts_with("..") ? id_at("trip-plans--a1b2c3") : id_at(step.key);
    const fs::path from = chats / step.key;
    const std::string before = read_file(from / "conversation.md");
    auto st = step.title ? mc::desktop_touch_chat_meta(ctx, listed_id, *step.title, step.key)
                         : mc::desktop_set_chat_category_path(ctx, listed_id, step.path, true, std::nullopt, step.key);
    if (step.moved_to.empty()) {
      ASSERT_FALSE(st.ok());
      if (step.error) EXPECT_EQ(st.error_message(), *step.error);
      if (!step.key.starts_with("..")) EXPECT_EQ(read_file(from / "conversation.md"), before);
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.error_message();
    const fs::path to = chats / step.moved_to;
    EXPECT_FALSE(fs::exists(from));
    ASSERT_TRUE(fs::exists(to / "conversation.md"));
    if (!readable) EXPECT_EQ(read_file(to / "conversation.md"), before);
    auto now = listed_at(step.moved_to);
    ASSERT_TRUE(now) << step.moved_to;
    EXPECT_EQ(now->problem.has_value(), !readable);
    if (readable) EXPECT_EQ(now->title, *step.listed_title);
    if (step.key.starts_with("new-chat--")) EXPECT_EQ(now->id, full_id);  // still named by its id
  }
  EXPECT_TRUE(fs::exists(chats / "trip-plans--a1b2c3" / "attachments" / "a.txt"));
  EXPECT_FALSE(fs::exists(chats / "work"));
  // The other copy is untouched: its own title, in its own folder.
  EXPECT_EQ(mc::parse_conversation_md(read_file(chats / "trip--000000" / "conversation.md"))->frontmatter.title,
            "Trip");
}

}  // namespace quorvel::test
