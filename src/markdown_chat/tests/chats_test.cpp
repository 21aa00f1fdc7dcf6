// Chat lifecycle, message edits, listing and per-chat settings, on a real folder tree.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "markdown_chat/chat_walk.hpp"
#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

// A well-formed message id for tests that must name a message. Several transcripts below give it
// to more than one message, which rendering a text directly allows.
constexpr const char* kUserId = "0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58";

// Builds transcript text with the store's own renderer, so a test can place a chat on disk without
// going through the commands. The updated time is passed on as plain text, which lets a test write
// one that is not a time at all.
std::string transcript(const std::string& chat_id, const std::string& title, const std::string& updated_at,
                       const std::vector<mc::ChatMessage>& messages = {}) {
  mc::ChatFrontmatter fm;
  fm.chat_id = chat_id;
  fm.title = title;
  fm.created_at = "2025-01-01T00:00:00.000Z";
  fm.updated_at = updated_at;
  return mc::render_conversation_md(fm, messages);
}

}  // namespace

// ---- commands without a configured root ----

TEST_F(StoreTest, CommandsNeedAConfiguredRoot) {
  // A well-formed id, so the errors expected below come from the absent root and not from a check
  // of the id.
  const std::string id = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  const std::string expected = "chat data folder is not configured";
  EXPECT_EQ(mc::desktop_create_chat(ctx, std::nullopt).error_message(), expected);
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id).error_message(), expected);
  EXPECT_EQ(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "x", 1).error_message(), expected);
  EXPECT_EQ(mc::desktop_update_chat_message(ctx, id, "m", "x").error_message(), expected);
  EXPECT_EQ(mc::desktop_touch_chat_meta(ctx, id, "t").error_message(), expected);
  EXPECT_EQ(mc::desktop_set_chat_search_enabled(ctx, id, false).error_message(), expected);
  EXPECT_EQ(mc::desktop_get_conversation_scheduled_state(ctx, id).error_message(), expected);
  // Deleting checks for a blank id before it asks for the root, so this error wins although no
  // root is set. Listing is the other exception: without a root it succeeds with no chats.
  EXPECT_EQ(mc::desktop_delete_chat(ctx, "  ").error_message(), "missing chat id");
  EXPECT_EQ(mc::desktop_list_chat_summaries(ctx).value().size(), 0u);
}

// ---- create ----

TEST_F(StoreTest, CreateChatWritesAFolderTranscriptAndDefaultSchedule) {
  const fs::path root = use_root();
  // A preferred id of blanks counts as none, so the chat gets a generated one instead of the error
  // for an invalid id.
  auto summary = mc::desktop_create_chat(ctx, std::string("  "));
  ASSERT_TRUE(summary.ok()) << summary.error_message();
  EXPECT_EQ(summary->id, "00000000-0000-4000-8000-000000000001");
  // The dumped text pins the key order and the null expiresAt as well as the values. 1741079702120
  // is the same instant as the 2025-03-04T09:15:02.120Z expected in the transcript.
  EXPECT_EQ(mc::chat_summary_to_json(*summary).dump(),
            "{\"id\":\"00000000-0000-4000-8000-000000000001\",\"title\":\"New chat\",\"updatedAt\":1741079702120,"
            "\"preview\":\"\",\"expiresAt\":null}");
  // A new chat's folder carries the whole id after the slug. Once the chat is given a title of its
  // own, TouchChatMetaRenamesTheFolderWithTheTitle expects just the first digits of it.
  const fs::path folder = root / "chats" / "new-chat--00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(read_file(folder / "conversation.md"),
            "---\nchatId: 00000000-0000-4000-8000-000000000001\ntitle: New chat\n"
            "createdAt: 2025-03-04T09:15:02.120Z\nupdatedAt: 2025-03-04T09:15:02.120Z\n---\n\n"
            "# Quorvel conversation\n\nEach message uses `## role \xC2\xB7 message-id \xC2\xB7 ISO-8601`, then a "
            "tilde fence with the raw text.\n\n");
  const std::string scheduled = read_file(folder / "scheduled.json");
  EXPECT_EQ(scheduled, mc::default_scheduled_state());
  // The size and line count guard the default document itself: the comparison above would still
  // hold if the function and the file changed together.
  EXPECT_EQ(scheduled.size(), 1475u);
  EXPECT_EQ(std::count(scheduled.begin(), scheduled.end(), '\n'), 33);
}

TEST_F(StoreTest, CreateChatWithAPreferredId) {
  use_root();
  const std::string id = "3F2B8C1E-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  // Blanks and tabs around a preferred id are dropped, while its letter case is kept as given.
  EXPECT_EQ(create_chat(" " + id + "\t"), id);
  EXPECT_EQ(mc::desktop_create_chat(ctx, std::string("nope")).error_message(), "invalid chat id");

  // The same chat in another letter case: its own summary, nothing written.
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "hello", clock + 5).ok());
  const std::string before = read_file(folder_of(id) / "conversation.md");
  // The clock moves so that a rewrite with a fresh updated time would show up as a difference from
  // the saved text.
  clock += 1000;
  auto again = mc::desktop_create_chat(ctx, "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b");
  ASSERT_TRUE(again.ok());
  // The id comes back in the letter case it was created with, not in that of the request, and the
  // preview shows that the chat's existing message was read.
  EXPECT_EQ(again->id, id);
  EXPECT_EQ(again->preview, "hello");
  EXPECT_EQ(read_file(folder_of(id) / "conversation.md"), before);
}

TEST_F(StoreTest, CreateChatNeverOverwritesATranscriptItCannotRead) {
  const fs::path root = use_root();
  const std::string id = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  // The transcript has no front matter to give an id, so the folder name is the one sign that this
  // chat exists. If creation looked at transcripts alone, it would take the id as free and could
  // replace what the user wrote.
  write_file(root / "chats" / ("new-chat--" + id) / "conversation.md", "hand-broken, no front matter");
  EXPECT_EQ(mc::desktop_create_chat(ctx, id).error_message(), "a conversation folder for that chat id already exists");
  EXPECT_EQ(read_file(root / "chats" / ("new-chat--" + id) / "conversation.md"), "hand-broken, no front matter");
}

TEST_F(StoreTest, CreateChatRecreatesAVanishedRoot) {
  const fs::path root = use_root();
  fs::remove_all(root);
  const std::string id = create_chat();
  EXPECT_TRUE(fs::exists(root / "conversations" / ("new-chat--" + id) / "conversation.md"));
}

// ---- messages ----

TEST_F(StoreTest, AddChatMessageKeepsTimestampOrderAndNeverMovesUpdatedAtBack) {
  use_root();
  const std::string id = create_chat();
  auto first = mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "first", clock + 100);
  ASSERT_TRUE(first.ok());
  // The chat took the first generated id, so its first message gets the second.
  EXPECT_EQ(first->id, "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(mc::chat_message_to_json(*first).dump(),
            "{\"id\":\"00000000-0000-4000-8000-000000000002\",\"role\":\"user\",\"content\":\"first\","
            "\"timestamp\":1741079702220}");
  // Added second but stamped five seconds before the clock. It has to land in front of the first
  // message, and it must not pull updatedAt back from 02.220 to its own time.
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::string(kUserId), "assistant", "older", clock - 5000).ok());
  // Has the same timestamp as the first message. Ties keep the order of adding, so this one goes
  // behind it.
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "system", "tie", clock + 100).ok());
  const auto conv = conversation_of(id);
  // The clock starts at 09:15:02.120, so the newest message, 100 ms later, gives .220.
  EXPECT_EQ(conv.frontmatter.updated_at, "2025-03-04T09:15:02.220Z");
  ASSERT_EQ(conv.messages.size(), 3u);
  EXPECT_EQ(conv.messages[0].content, "older");
  EXPECT_EQ(conv.messages[1].content, "first");
  EXPECT_EQ(conv.messages[2].content, "tie");
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id).value(), conv.messages);
}

TEST_F(StoreTest, AddChatMessageRefusesWhatTheReaderWouldDrop) {
  use_root();
  const std::string id = create_chat();
  const std::string before = read_file(folder_of(id) / "conversation.md");
  // Roles are compared with their letter case, so "User" fails. The second bad id has 36
  // characters like a real one, but one is a leading space and the last digit is missing, so a
  // check of the length alone would accept it. The two timestamps lie one millisecond outside each
  // end of the accepted range.
  const struct {
    std::optional<std::string> message_id;
    const char* role;
    std::int64_t ts;
    const char* error;
  } cases[] = {{std::nullopt, "tool", clock, "invalid message role"},
               {std::nullopt, "User", clock, "invalid message role"},
               {std::string("short-id"), "user", clock, "invalid message id"},
               {std::string(" 0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e5"), "user", clock, "invalid message id"},
               {std::nullopt, "user", mc::kMaxTranscriptTimestampMs + 1, "message timestamp out of range"},
               {std::nullopt, "user", mc::kMinTranscriptTimestampMs - 1, "message timestamp out of range"}};
  for (const auto& c : cases)
    EXPECT_EQ(mc::desktop_add_chat_message(ctx, id, c.message_id, c.role, "x", c.ts).error_message(), c.error);
  // One comparison after the loop is enough: if one of the refused calls had written something,
  // the text would differ here.
  EXPECT_EQ(read_file(folder_of(id) / "conversation.md"), before);
  // The id is well formed but belongs to no chat. Adding a message fails then and does not create
  // the chat.
  EXPECT_EQ(mc::desktop_add_chat_message(ctx, "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b", std::nullopt, "user", "x", 1)
                .error_message(),
            "chat not found");
}

TEST_F(StoreTest, GetChatMessagesOfUnknownAndInvalidIds) {
  use_root();
  // Reading an unknown chat gives an empty list, not an error, unlike adding to it. A malformed id
  // is still refused, so the two cases stay apart for the caller.
  EXPECT_TRUE(mc::desktop_get_chat_messages(ctx, "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b").value().empty());
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, "not-a-uuid").error_message(), "invalid chat id");
}

TEST_F(StoreTest, UpdateChatMessageStoresContentLessEdgeWhiteSpace) {
  use_root();
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::string(kUserId), "assistant", "", clock).ok());
  // The store adds an id once; a transcript edited by hand may hold it twice.
  auto twice = conversation_of(id);
  // The second message takes the same id one millisecond later. The file is written directly, past
  // the check that adding makes.
  twice.messages.push_back({kUserId, "assistant", "", clock + 1});
  write_file(folder_of(id) / "conversation.md", mc::render_conversation_md(twice.frontmatter, twice.messages));
  const std::string before = read_file(folder_of(id) / "conversation.md");
  // Message ids are matched exactly here: neither the upper-case form nor the one with a leading
  // space finds the message. Deleting a range is more lenient, as DeleteMessageRange shows.
  EXPECT_EQ(mc::desktop_update_chat_message(ctx, id, "0C5E7A92-1d3b-4c8f-a6e2-9b7d4f1c3e58", "x").error_message(),
            "message not found");
  EXPECT_EQ(mc::desktop_update_chat_message(ctx, id, std::string(" ") + kUserId, "x").error_message(),
            "message not found");
  EXPECT_EQ(read_file(folder_of(id) / "conversation.md"), before);

  // The outer line breaks and the indent of the first line are to go, while the inner line breaks
  // stay. The tilde lines look like the fence that surrounds a message in the transcript, so they
  // also check that content cannot end its own fence early.
  const std::string content = "\n  indented reply\n~~~\ncode\n~~~\n\n";
  // A minute passes, so the updated time expected below can only come from this edit and not from
  // the creation of the chat.
  clock += 60000;
  ASSERT_TRUE(mc::desktop_update_chat_message(ctx, id, kUserId, content).ok());
  const auto conv = conversation_of(id);
  EXPECT_EQ(conv.messages.at(0).content, "indented reply\n~~~\ncode\n~~~");
  // Both messages with the id get the new text; stopping at the first match would leave this one
  // empty.
  EXPECT_EQ(conv.messages.at(1).content, "indented reply\n~~~\ncode\n~~~");
  EXPECT_EQ(conv.frontmatter.updated_at, mc::format_iso_timestamp_ms(clock));
}

// Content the transcript reader would refuse must never be reported as saved: the chat
// would leave the list at the next read.
TEST_F(StoreTest, MessageContentThatIsNotUtf8IsRefusedAndTheChatStaysReadable) {
  use_root();
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::string(kUserId), "user", "kept", clock).ok());
  const std::string before = read_file(folder_of(id) / "conversation.md");
  // Four ways to be invalid: a byte that UTF-8 never uses, a three-byte character cut after two
  // bytes, an encoded surrogate (U+D800), and a slash written in two bytes where one is required.
  for (const std::string bad : {"\xFF", "cut \xE2\x82", "\xED\xA0\x80 lone surrogate", "\xC0\xAF overlong"}) {
    EXPECT_EQ(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", bad, clock + 1).error_message(),
              "message content is not valid UTF-8");
    EXPECT_EQ(mc::desktop_update_chat_message(ctx, id, kUserId, bad).error_message(),
              "message content is not valid UTF-8");
  }
  // Neither the adds nor the updates may leave a trace, so the text is compared whole before the
  // message is read back.
  EXPECT_EQ(read_file(folder_of(id) / "conversation.md"), before);
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id).value().at(0).content, "kept");
}

TEST_F(StoreTest, DeleteMessageRange) {
  use_root();
  const std::string id = create_chat();
  // The ids differ in their first letter, which also becomes the message's content, so the
  // messages left after a deletion can be read off as a short string.
  const std::vector<std::string> ids = {"aaaaaaaa-1d3b-4c8f-a6e2-9b7d4f1c3e58", "bbbbbbbb-1d3b-4c8f-a6e2-9b7d4f1c3e58",
                                        "cccccccc-1d3b-4c8f-a6e2-9b7d4f1c3e58", "dddddddd-1d3b-4c8f-a6e2-9b7d4f1c3e58"};
  // Rising timestamps fix the order a, b, c, d, on which the ranges below depend.
  for (std::size_t i = 0; i < ids.size(); ++i)
    ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, ids[i], "user", ids[i].substr(0, 1), clock + i).ok());
  // Reads the transcript from disk at each call, so it shows what was stored and not what a
  // command returned.
  auto contents = [&] {
    std::string s;
    for (const auto& m : conversation_of(id).messages) s += m.content;
    return s;
  };
  // Both ids exist, but the end comes before the start. That is an error and not an empty range,
  // and it is told apart from an id that is not there.
  EXPECT_EQ(mc::desktop_delete_message_range(ctx, id, ids[2], ids[1]).error_message(), "invalid delete range");
  EXPECT_EQ(mc::desktop_delete_message_range(ctx, id, ids[0], "eeeeeeee-1d3b-4c8f-a6e2-9b7d4f1c3e58").error_message(),
            "message not found");
  // Here ids may have blanks around them and another letter case. Both ends belong to the range,
  // so b and c go and "ad" is left.
  ASSERT_TRUE(mc::desktop_delete_message_range(ctx, id, " BBBBBBBB-1d3b-4c8f-a6e2-9b7d4f1c3e58 ", ids[2]).ok());
  EXPECT_EQ(contents(), "ad");
  ASSERT_TRUE(mc::desktop_delete_messages_from(ctx, id, ids[0]).ok());
  EXPECT_EQ(contents(), "d");
  EXPECT_EQ(mc::desktop_delete_messages_from(ctx, id, ids[0]).error_message(), "message not found");
}

TEST_F(StoreTest, DeleteChat) {
  const fs::path root = use_root();
  const std::string id = create_chat();
  // Puts the chat into a category folder, so that the test can see what a deletion does to the
  // folder around it.
  ASSERT_TRUE(mc::desktop_set_chat_category_path(ctx, id, std::vector<std::string>{"Work"}, true, std::nullopt).ok());
  EXPECT_EQ(mc::desktop_delete_chat(ctx, "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b").error_message(),
            "could not find a conversation folder for that chat id");
  ASSERT_TRUE(mc::desktop_delete_chat(ctx, " " + id + " ").ok());
  // The category folder stays although its last chat is gone. Moving a chat to another category,
  // in contrast, removes the folders it empties.
  EXPECT_TRUE(fs::is_directory(root / "chats" / "work"));
  EXPECT_TRUE(fs::is_empty(root / "chats" / "work"));
}

TEST_F(StoreTest, TouchChatMetaRenamesTheFolderWithTheTitle) {
  const fs::path root = use_root();
  const std::string id = create_chat("a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b");
  // A file the store knows nothing about. It shows that the folder moves as a whole, and that its
  // contents are not picked out one by one.
  write_file(folder_of(id) / "attachments" / "a.txt", "kept");
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Trip to Rome").ok());
  // The slug of the title, two dashes and the first six digits of the id a1b2c3d4-...
  const fs::path renamed = root / "chats" / "trip-to-rome--a1b2c3";
  EXPECT_EQ(folder_of(id), renamed);
  EXPECT_TRUE(fs::exists(renamed / "scheduled.json"));
  EXPECT_EQ(read_file(renamed / "attachments" / "a.txt"), "kept");
  EXPECT_EQ(conversation_of(id).frontmatter.title, "Trip to Rome");

  clock += 1000;
  // Another title with the same slug: case and the exclamation mark do not count. The folder keeps
  // its name, and the transcript is still written, with the new clock time.
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "trip to ROME!").ok());
  EXPECT_EQ(folder_of(id), renamed);
  EXPECT_EQ(conversation_of(id).frontmatter.updated_at, mc::format_iso_timestamp_ms(clock));

  // A folder of the short name belongs to someone else: one more digit.
  fs::create_directory(root / "chats" / "paris--a1b2c3");
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Paris").ok());
  // Six digits would give the taken name, so a seventh is used: a1b2c3 becomes a1b2c3d. The other
  // folder must be left as it is, even though it is empty.
  EXPECT_EQ(folder_of(id), root / "chats" / "paris--a1b2c3d");
  EXPECT_TRUE(fs::is_empty(root / "chats" / "paris--a1b2c3"));
  EXPECT_EQ(mc::desktop_touch_chat_meta(ctx, "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b", "x").error_message(),
            "chat not found");
}

// ---- lookup ----

TEST_F(StoreTest, LookupFallsBackToTheFolderNameOnlyForFullIds) {
  const fs::path chats = use_root() / "chats";
  const std::string full = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  const std::string shortened = "a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  // Neither transcript can be read, so the folder names are all that is left to go by.
  write_file(chats / ("new-chat--" + full) / "conversation.md", "broken");
  write_file(chats / "topic--a1b2c3" / "conversation.md", "broken");
  // The full id in the folder name settles the match, whatever the letter case of the request.
  EXPECT_EQ(mc::find_chat_folder(chats, "3F2B8C1E-6A4D-4F7E-9B2A-5C8D1E0F7A6B").value(),
            std::optional(chats / ("new-chat--" + full)));
  // The name holds just six digits of the id. Another chat could begin with the same ones, so this
  // is no match.
  EXPECT_EQ(mc::find_chat_folder(chats, shortened).value(), std::nullopt);
  // A chat folder inside another chat folder is never found.
  write_file(chats / "topic--a1b2c3" / "inner" / "conversation.md", transcript(shortened, "Inner", "x"));
  EXPECT_EQ(mc::find_chat_folder(chats, shortened).value(), std::nullopt);
}

TEST_F(StoreTest, WalksEndEvenThroughLinksThatLeadBack) {
  const fs::path chats = use_root() / "chats";
  const std::string id = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  fs::create_directories(chats / "a" / "b");
  // The link leads from a/b back up to a, so a walk that simply followed links would go round
  // through a/b/loop/b/loop without end.
  fs::create_directory_symlink(chats / "a", chats / "a" / "b" / "loop");
  write_file(chats / "a" / "b" / "t--3f2b8c" / "conversation.md", transcript(id, "T", "2025-01-01T00:00:00Z"));
  EXPECT_EQ(mc::find_chat_folder(chats, id).value(), std::optional(chats / "a" / "b" / "t--3f2b8c"));
  std::vector<fs::path> all;
  ASSERT_TRUE(mc::collect_conversation_folders(chats, all).ok());
  // One and not more: the chat can also be reached through the link, but a folder already visited
  // is not entered again.
  EXPECT_EQ(all.size(), 1u);
}

TEST_F(StoreTest, SameFolderAndPruning) {
  const fs::path chats = use_root() / "chats";
  fs::create_directories(chats / "work" / "plans");
  // Folders are compared by the place they lead to, not by the text of the path: a closing slash
  // or a step down and back up makes no difference.
  EXPECT_TRUE(mc::is_same_folder(chats / "work", chats / "work" / ""));
  EXPECT_TRUE(mc::is_same_folder(chats / "work", chats / "work" / "plans" / ".."));
  // Two paths that do not exist are not the same folder. A missing folder must not count as equal
  // to another missing one.
  EXPECT_FALSE(mc::is_same_folder(chats / "nope1", chats / "nope2"));
  write_file(chats / "work" / "keep.txt", "x");
  // Pruning starts at the given folder and climbs while folders are empty. It removes plans and
  // stops at work, which still holds a file.
  mc::prune_empty_category_folders(chats / "work" / "plans", chats);
  EXPECT_FALSE(fs::exists(chats / "work" / "plans"));
  EXPECT_TRUE(fs::exists(chats / "work"));
  fs::remove(chats / "work" / "keep.txt");
  // With the file gone, work is empty and goes too. The chats folder is the upper limit and stays,
  // though it is now empty as well.
  mc::prune_empty_category_folders(chats / "work", chats);
  EXPECT_FALSE(fs::exists(chats / "work"));
  EXPECT_TRUE(fs::exists(chats));
}

// ---- listing ----

TEST_F(StoreTest, ListingIsEmptyWithoutRootOrChatsFolderAndFailsOnABrokenSettingsFile) {
  // Two ordinary states with nothing to list: no root has been chosen yet, and the chosen root has
  // no chats folder.
  EXPECT_TRUE(mc::desktop_list_chat_summaries(ctx).value().empty());
  const fs::path root = use_root();
  fs::remove_all(root / "chats");
  EXPECT_TRUE(mc::desktop_list_chat_summaries(ctx).value().empty());
  // Settings that exist but lack the field must give an error. An empty list would look to the
  // user as if the chats were gone.
  write_file(ctx.app_data_dir / "chat_storage.json", "{}");
  EXPECT_EQ(mc::desktop_list_chat_summaries(ctx).error_message(), "missing field `chatDataRoot`");
}

TEST_F(StoreTest, ListingSortsNewestFirstAndBuildsSummaries) {
  const fs::path chats = use_root() / "chats";
  const std::string a = "aaaaaaaa-6a4d-4f7e-9b2a-5c8d1e0f7a6b", b = "bbbbbbbb-6a4d-4f7e-9b2a-5c8d1e0f7a6b",
                    c = "cccccccc-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  // 72 characters is the longest preview shown whole. The text of 73 below is one too long, so it
  // is cut to 72 and gets an ellipsis.
  const std::string long72(72, 'x');
  std::string chinese73;
  // Each of these characters takes three bytes, so the expected cut at 72 * 3 = 216 bytes proves
  // that the limit counts characters. A cut by bytes could also split one.
  for (int i = 0; i < 73; ++i) chinese73 += "\xE4\xB8\xAD";
  // The message with the later time, 10, is given first. The preview must come from it, and not
  // from the one that stands last in this list, and it loses the blanks at its ends.
  write_file(chats / "a--aaaaaa" / "conversation.md",
             transcript(a, "A", "2025-01-01T00:00:00.000Z",
                        {{kUserId, "user", "  " + long72 + "  ", 10}, {kUserId, "user", "older", 5}}));
  write_file(chats / "work" / "deep" / "b--bbbbbb" / "conversation.md",
             transcript(b, "B", "2025-02-01T00:00:00.000Z", {{kUserId, "user", chinese73, 1}}));
  // An updated time that cannot be read counts as 0, which puts the chat last. Its two messages
  // share the time 7, so the later one gives the preview, and that is nothing but white space.
  write_file(chats / "c--cccccc" / "conversation.md",
             transcript(c, "C", "not a time", {{kUserId, "user", "first", 7}, {kUserId, "user", " \n ", 7}}));
  write_file(chats / "broken--dddddd" / "conversation.md", "no front matter");
  // The front matter is complete apart from the id. Were this chat accepted, its year 2030 would
  // put it on top of the list.
  write_file(chats / "empty-id" / "conversation.md", transcript("", "E", "2030-01-01T00:00:00Z"));

  auto listed = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(listed.ok()) << listed.error_message();
  // The two transcripts without a summary are listed by their folders, with the reader's reason.
  std::vector<mc::ChatSummary> readable;
  std::set<std::string> cannot_be_read;
  for (const auto& s : *listed) {
    if (!s.problem) {
      readable.push_back(s);
      continue;
    }
    // With no summary to show, the folder key is what names such an entry, so it has to be set.
    ASSERT_TRUE(s.folder_key);
    cannot_be_read.insert(*s.folder_key);
  }
  EXPECT_EQ(cannot_be_read, (std::set<std::string>{"broken--dddddd", "empty-id"}));
  const auto* list = &readable;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, b);
  EXPECT_EQ((*list)[0].preview, chinese73.substr(0, 72 * 3) + "\xE2\x80\xA6");
  EXPECT_EQ((*list)[1].id, a);
  EXPECT_EQ((*list)[1].preview, long72);
  EXPECT_EQ((*list)[2].id, c);
  EXPECT_EQ((*list)[2].updated_at, 0);
  EXPECT_EQ((*list)[2].preview, "");
  // Listing reports a broken transcript and leaves its text alone.
  EXPECT_EQ(read_file(chats / "broken--dddddd" / "conversation.md"), "no front matter");
}

// Many chats are read in batches on several threads; the list is what reading each file
// alone gives, newest first, with unreadable transcripts listed apart. With descriptors scarce
// (the batch cannot keep its own), every chat is still listed.
TEST_F(StoreTest, ListingManyChatsMatchesEachTranscriptReadAlone) {
  const fs::path chats = use_root() / "chats";
  std::map<std::string, std::string> texts;  // chat id -> transcript
  // 600 chats over seven groups. Those with i % 97 == 5 (5, 102, 199, 296, 393, 490 and 587) get
  // no front matter, which gives the seven problem entries counted below and leaves 593 readable
  // chats.
  for (int i = 0; i < 600; ++i) {
    char id[40];
    // Eight digits from the counter and 28 fixed characters make an id of the usual 36, and the
    // buffer has room for the closing NUL.
    std::snprintf(id, sizeof id, "%08d-6a4d-4f7e-9b2a-5c8d1e0f7a6b", i);
    const fs::path folder = chats / ("group-" + std::to_string(i % 7)) / id;  // a bare id: no title repair
    if (i % 97 == 5) {
      write_file(folder / "conversation.md", "no front matter " + std::to_string(i));
      continue;
    }
    char updated[40];
    // One second per chat, so no two times are equal: chat 125 gets 00:02:05. The order of the
    // list is thereby fully determined.
    std::snprintf(updated, sizeof updated, "2025-01-01T00:%02d:%02d.000Z", (i / 60) % 60, i % 60);
    // Every third message has 9000 characters and the others have 20, so long and short
    // transcripts are mixed.
    const std::string text = transcript(id, "T" + std::to_string(i), updated,
                                        {{kUserId, "user", std::string(i % 3 == 0 ? 9000 : 20, 'a' + i % 26), i}});
    write_file(folder / "conversation.md", text);
    texts[id] = text;
  }
  // Runs the same listing and comparison under both descriptor limits. A failed ASSERT in here
  // returns from the lambda alone, so the test goes on to the lines that restore the limit.
  const auto check = [&](const char* label) {
    auto listed = mc::desktop_list_chat_summaries(ctx);
    ASSERT_TRUE(listed.ok()) << label << ": " << listed.error_message();
    std::vector<mc::ChatSummary> readable;
    for (const auto& s : *listed)
      if (!s.problem) readable.push_back(s);
    EXPECT_EQ(listed->size() - readable.size(), 7u) << label;  // "no front matter" ones
    const auto* list = &readable;
    ASSERT_EQ(list->size(), texts.size()) << label;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& s = (*list)[i];
      // The expected summary is built from the text in memory, so it does not depend on how the
      // listing opened or divided the files.
      const auto alone = mc::build_chat_summary(texts.at(s.id));
      ASSERT_TRUE(alone) << label << ": " << s.id;
      EXPECT_EQ(mc::chat_summary_to_json(s), mc::chat_summary_to_json(*alone)) << label;
      if (i > 0) EXPECT_GE((*list)[i - 1].updated_at, s.updated_at) << label;
    }
  };
  check("plenty of descriptors");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    // F_GETFD fails on a number that is not open, so the loop ends with the highest descriptor in
    // use.
    if (::fcntl(fd, F_GETFD) != -1) highest = fd;
  }
  rlimit scarce = saved;
  // The limit is one more than the highest number allowed. With highest + 24, 23 numbers above the
  // highest one are left, besides any gaps below it. The hard limit is not changed, so the old
  // value can be set again afterwards.
  scarce.rlim_cur = static_cast<rlim_t>(highest + 24);  // the walk's folders and a few transcripts
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
  check("scarce descriptors");
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// Chats with equal times are listed in the walk's order, which the listing keeps while it
// reads many at once: through a link back to the chats folder (each folder is entered once)
// and a link that shows a chat folder a second time (listed twice, as the walk finds it).
TEST_F(StoreTest, ListingKeepsTheWalksOrderThroughLinks) {
  const fs::path chats = use_root() / "chats";
  std::vector<std::string> ids;
  // The chats share one updated time, so sorting by time cannot decide their order and the order
  // of the walk has to show through.
  for (int i = 0; i < 300; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08d-6a4d-4f7e-9b2a-5c8d1e0f7a6b", i);
    write_file(chats / ("group-" + std::to_string(i % 5)) / id / "conversation.md",
               transcript(id, "T", "2025-01-01T00:00:00.000Z",
                          {{kUserId, "user", std::string(i % 4 == 0 ? 9000 : 20, 'a'), 1}}));
    ids.push_back(id);
  }
  // Leads back to the folder that the walk began in. Entering it again would list the chats a
  // second time and never end.
  fs::create_directory_symlink(chats, chats / "group-1" / "back");
  // Chat 2 lies in group-2, since 2 % 5 is 2. The link shows it in group-3 too, under the same
  // name.
  fs::create_directory_symlink(chats / "group-2" / ids[2], chats / "group-3" / ids[2]);

  std::vector<std::string> walked;
  ASSERT_TRUE(mc::walk_chat_folders(chats, [&](const fs::path&, std::string_view name, int) {
                walked.emplace_back(name);
                return mc::WalkStep::kContinue;
              }).ok());
  // The 300 chats and the one link to a chat folder. The link back to the chats folder adds
  // nothing.
  ASSERT_EQ(walked.size(), ids.size() + 1);
  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok()) << list.error_message();
  std::vector<std::string> listed;
  for (const auto& s : *list) listed.push_back(s.id);
  // Holds only if the sort keeps equal entries in place and results are taken in the order of the
  // walk, not as the threads finish.
  EXPECT_EQ(listed, walked);
}

// The folders the walk reaches are read on several threads at once; what each read gives is
// taken in the walk's order, and a read that throws raises the first such exception in the
// walk's order, before any result is taken.
TEST_F(StoreTest, ParallelWalkTakesResultsAndFailuresInTheWalksOrder) {
  const fs::path chats = use_root() / "chats";
  // Folders at three depths, 200, 60 and 3, which make up the 263 counted below. Each transcript
  // is a single byte, the size that the reader is told.
  for (int i = 0; i < 200; ++i) write_file(chats / ("c" + std::to_string(i)) / "conversation.md", "x");
  for (int i = 0; i < 60; ++i) write_file(chats / "sub" / ("s" + std::to_string(i)) / "conversation.md", "x");
  for (int i = 0; i < 3; ++i) write_file(chats / "sub" / "deeper" / ("d" + std::to_string(i)) / "conversation.md", "x");
  std::vector<std::string> walked;
  ASSERT_TRUE(mc::walk_chat_folders(chats, [&](const fs::path& parent, std::string_view name, int) {
                walked.push_back((parent / name).string());
                return mc::WalkStep::kContinue;
              }).ok());
  ASSERT_EQ(walked.size(), 263u);

  std::vector<std::string> taken;
  // Reading and taking are separate steps. This callback gets the open transcript and returns a
  // closure, and only the closure appends to the list, so the list records the order in which
  // results are taken and not the order in which the reads ran.
  const auto take = [&](const fs::path& parent, std::string_view name, int fd, std::int64_t size) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(size, 1);
    return mc::FoundChatFolder([&taken, path = (parent / name).string()] { taken.push_back(path); });
  };
  ASSERT_TRUE(mc::read_chat_folders_in_parallel(chats, take).ok());
  EXPECT_EQ(taken, walked);

  taken.clear();
  // Three reads fail, and which of them fails first in time depends on the threads. The one at
  // place 40 comes first in the walk, so it is the one that must be raised.
  const std::set<std::string> failing = {walked[230], walked[40], walked[170]};
  const auto fail_some = [&](const fs::path& parent, std::string_view name, int fd, std::int64_t size) {
    const std::string path = (parent / name).string();
    if (failing.contains(path)) throw std::runtime_error(path);
    return take(parent, name, fd, size);
  };
  try {
    (void)mc::read_chat_folders_in_parallel(chats, fail_some);
    // Reached only when the call returns without throwing.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), walked[40]);
  }
  // Empty even though 40 folders come before the failing one: their closures exist at most, but
  // none has been run.
  EXPECT_TRUE(taken.empty());
}

// With a single descriptor to spare for transcripts, the threads reading a large folder run
// out of descriptors while another holds the only one; each chat whose transcript could not be
// opened then is opened again on the calling thread alone, so every chat is still listed.
TEST_F(StoreTest, ListingWithOneSpareDescriptorListsEveryChat) {
  const fs::path chats = use_root() / "chats";
  std::map<std::string, std::string> texts;
  // The chats lie directly in the chats folder, so the walk has no subfolder of groups to hold
  // open. Half of the transcripts are long and half short.
  for (int i = 0; i < 400; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08d-6a4d-4f7e-9b2a-5c8d1e0f7a6b", i);
    const std::string text = transcript(id, "T", "2025-01-01T00:00:00.000Z",
                                        {{kUserId, "user", std::string(i % 2 == 0 ? 9000 : 20, 'a'), i}});
    write_file(chats / id / "conversation.md", text);
    texts[id] = text;
  }
  // Every descriptor below the limit is taken but two: the chats folder's and one transcript's.
  int highest = 0;
  // Finds the highest open descriptor, which the filling below and the new limit are measured
  // from.
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) highest = fd;
  }
  std::vector<int> fillers;
  // The system hands out the lowest free number, so opening again and again fills the gaps below
  // the highest one. The first number above it shows that no gap is left; that one is closed and
  // not kept.
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    if (fd > highest) {
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit scarce = saved;
  // Allows numbers up to highest + 2, which makes exactly two free ones now that the gaps are
  // filled.
  scarce.rlim_cur = static_cast<rlim_t>(highest + 3);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
  auto list = mc::desktop_list_chat_summaries(ctx);
  // The limit is restored and the fillers are closed before the result is looked at, so a failed
  // check cannot leave the later tests short of descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (int fd : fillers) ::close(fd);

  ASSERT_TRUE(list.ok()) << list.error_message();
  ASSERT_EQ(list->size(), texts.size());
  for (const auto& s : *list)
    EXPECT_EQ(mc::chat_summary_to_json(s), mc::chat_summary_to_json(*mc::build_chat_summary(texts.at(s.id))));
}

TEST_F(StoreTest, SummaryLeavesOutDefaultCategoryKeys) {
  mc::ChatFrontmatter fm;
  fm.chat_id = "x";
  fm.updated_at = "2025-01-01T00:00:00Z";
  // The four optional keys are set here, but to values that mean the same as leaving them out: an
  // empty path, false and 0. The JSON must not show them.
  fm.category_path = std::vector<std::string>{};
  fm.category_path_manual = false;
  fm.category_auto_at_user_turns = 0;
  fm.schedule_hub = false;
  auto s = mc::build_chat_summary(mc::render_conversation_md(fm, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(mc::chat_summary_to_json(*s).dump(),
            "{\"id\":\"x\",\"title\":\"\",\"updatedAt\":1735689600000,\"preview\":\"\",\"expiresAt\":null}");
  // The same keys with values that do say something. They follow expiresAt in a fixed order, which
  // the exact text checks.
  fm.category_path = std::vector<std::string>{"Work", "Plans"};
  fm.category_path_manual = true;
  fm.category_auto_at_user_turns = 4;
  fm.schedule_hub = true;
  EXPECT_EQ(mc::chat_summary_to_json(*mc::build_chat_summary(mc::render_conversation_md(fm, {}))).dump(),
            "{\"id\":\"x\",\"title\":\"\",\"updatedAt\":1735689600000,\"preview\":\"\",\"expiresAt\":null,"
            "\"categoryPath\":[\"Work\",\"Plans\"],\"categoryPathManual\":true,\"categoryAutoAtUserTurns\":4,"
            "\"scheduleHub\":true}");
}

TEST_F(StoreTest, ListingRepairsARenamedFolderOnceAndOtherwiseWritesNothing) {
  const fs::path chats = use_root() / "chats";
  const std::string id = create_chat("a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b");
  const std::string other = create_chat();
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "My topic").ok());
  // Stands for a user who renames the folder in a file manager. The name and the title in the
  // transcript now disagree, and the name is to win.
  fs::rename(chats / "my-topic--a1b2c3", chats / "rome-2025--a1b2c3");
  fs::rename(folder_of(other), chats / other);  // named by the bare id: never repaired

  // The time moves on, so the repair can be recognised by its updated time. That time also puts
  // the repaired chat in front of the other one.
  clock += 5000;
  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, id);
  // Made from the folder name without its id part: rome-2025 has its dash turned into a space and
  // its first letter made a capital.
  EXPECT_EQ((*list)[0].title, "Rome 2025");
  EXPECT_EQ((*list)[0].updated_at, clock);
  EXPECT_EQ(conversation_of(id).frontmatter.title, "Rome 2025");

  // A stem no slug can produce is repaired once, not at every listing.
  fs::rename(chats / "rome-2025--a1b2c3", chats / "my notes--a1b2c3");
  clock += 5000;
  ASSERT_EQ(mc::desktop_list_chat_summaries(ctx).value()[0].title, "My notes");
  const std::string repaired = read_file(chats / "my notes--a1b2c3" / "conversation.md");
  const std::string untouched = read_file(chats / other / "conversation.md");
  // The file's inode is noted besides its text. A rewrite that puts a new file in its place would
  // change the inode even where the text came out the same.
  struct stat before {};
  ::stat((chats / "my notes--a1b2c3" / "conversation.md").c_str(), &before);
  clock += 5000;
  auto again = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()[0].title, "My notes");
  // Still the time of the repair, 5000 ms ago, so the second listing did not stamp the chat again.
  EXPECT_EQ(again.value()[0].updated_at, clock - 5000);
  EXPECT_EQ(read_file(chats / "my notes--a1b2c3" / "conversation.md"), repaired);
  EXPECT_EQ(read_file(chats / other / "conversation.md"), untouched);
  struct stat after {};
  ::stat((chats / "my notes--a1b2c3" / "conversation.md").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(StoreTest, ListingReadsTranscriptsWithCrlfLineEnds) {
  const fs::path chats = use_root() / "chats";
  const std::string id = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  std::string crlf;
  // Puts a carriage return before each line feed, in the front matter, the heading lines and the
  // message alike, as an editor would that saves with such line ends.
  for (char ch : transcript(id, "Edited elsewhere", "2025-01-01T00:00:00.000Z", {{kUserId, "user", "hi\nthere", 1}})) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  write_file(chats / "edited-elsewhere--3f2b8c" / "conversation.md", crlf);
  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_EQ(list.value().size(), 1u);
  // The line break inside the message comes back as a bare line feed, both in the preview and when
  // the messages are read.
  EXPECT_EQ(list.value()[0].preview, "hi\nthere");
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id).value().at(0).content, "hi\nthere");
}

// A long transcript is listed from its two ends; whatever its shape, the summary is the one
// the whole text gives.
TEST_F(StoreTest, LongTranscriptsListAsTheirWholeTextSays) {
  const fs::path chats = use_root() / "chats";
  // Three messages of this length come before the last ones in each case, so the end of a
  // transcript is more than 9000 bytes away from its front matter.
  const std::string filler(3000, 'f');
  auto messages = [&](std::vector<std::pair<std::string, std::int64_t>> last) {
    std::vector<mc::ChatMessage> out;
    for (int i = 0; i < 3; ++i) out.push_back({kUserId, "user", filler + std::to_string(i), i + 1});
    for (auto& [content, at] : last) out.push_back({kUserId, "assistant", content, at});
    return out;
  };
  auto crlf = [](const std::string& text) {
    std::string out;
    for (char ch : text) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
  };
  // Spoils the last message's time, which is 10 ms after the epoch. The replacement also has 24
  // characters, so nothing else in the text moves.
  auto bad_last_time = [](std::string text) {
    const std::size_t at = text.rfind("1970-01-01T00:00:00.010Z");
    return text.replace(at, 24, "not a time at all.......");
  };
  struct Case {
    std::string name, text;
  };
  std::vector<Case> cases;
  auto add = [&](const std::string& name, std::vector<std::pair<std::string, std::int64_t>> last, auto edit) {
    // The case number is the eighth digit of the id, which keeps the id well formed for up to ten
    // cases.
    const std::string id = "1000000" + std::to_string(cases.size()) + "-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
    cases.push_back({name, edit(transcript(id, "Case " + name, "2025-01-01T00:00:00.000Z", messages(last)))});
  };
  auto same = [](std::string t) { return t; };
  add("plain", {{"  the end  ", 10}}, same);
  // The last message alone is longer than the three before it together, so its beginning lies far
  // from the end of the file.
  add("long-last", {{std::string(20000, 'z') + "\nend", 10}}, same);
  add("empty-last", {{"", 10}}, same);
  // A tilde line within the last message could be mistaken for its fence when the text is read
  // from the end.
  add("tildes-inside", {{"a\n~~~\nb", 10}}, same);
  // Both have the latest time, and the one further down has to give the preview.
  add("same-time", {{"first", 10}, {"second", 10}}, same);
  add("crlf", {{"crlf end", 10}}, crlf);
  // Text after the last message, so the file does not end the way the renderer leaves it.
  add("stray-line", {{"end", 10}}, [](std::string t) { return t + "stray line\n"; });
  // Cuts off the last two bytes, as when the end of the file was lost in an edit.
  add("no-final-lf", {{"end", 10}}, [](std::string t) { return t.substr(0, t.size() - 2); });
  add("bad-last-time", {{"end", 10}}, bad_last_time);
  for (std::size_t i = 0; i < cases.size(); ++i)
    write_file(chats / ("case-" + cases[i].name + "--100000") / "conversation.md", cases[i].text);

  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok()) << list.error_message();
  for (const auto& c : cases) {
    // What a case should give is not written down here. The whole text is parsed for it, so the
    // test demands agreement between the two ways of reading and not one particular outcome.
    const auto expected = mc::build_chat_summary(c.text);
    const auto listed = std::find_if(list->begin(), list->end(), [&](const mc::ChatSummary& s) {
      return s.title == "Case " + c.name;
    });
    // If the whole text has no summary, no entry may carry the case's title either, and the
    // comparisons below are skipped.
    ASSERT_EQ(listed != list->end(), expected.has_value()) << c.name;
    if (!expected) continue;
    EXPECT_EQ(listed->id, expected->id) << c.name;
    EXPECT_EQ(listed->updated_at, expected->updated_at) << c.name;
    EXPECT_EQ(listed->preview, expected->preview) << c.name;
  }
}

// ---- per-chat settings ----

TEST_F(StoreTest, SearchSettings) {
  use_root();
  const std::string id = create_chat();
  const std::string missing = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  // For a chat that does not exist, reading gives the defaults, search on and no experience,
  // whereas setting is an error.
  EXPECT_TRUE(mc::desktop_get_chat_search_enabled(ctx, missing).value());
  EXPECT_EQ(mc::desktop_get_chat_search_experience(ctx, missing).value(), std::nullopt);
  EXPECT_EQ(mc::desktop_set_chat_search_enabled(ctx, missing, false).error_message(), "chat not found");
  // The id is not trimmed here, so a leading blank makes it invalid. ScheduleHubTrimsTheId shows a
  // setting that does trim.
  EXPECT_EQ(mc::desktop_get_chat_search_enabled(ctx, " " + id).error_message(), "invalid chat id");

  ASSERT_TRUE(mc::desktop_set_chat_search_enabled(ctx, id, false).ok());
  EXPECT_FALSE(mc::desktop_get_chat_search_enabled(ctx, id).value());
  EXPECT_EQ(conversation_of(id).frontmatter.search_enabled, std::optional(false));
  ASSERT_TRUE(mc::desktop_set_chat_search_enabled(ctx, id, true).ok());
  // On is the default, so turning search on again removes the key and does not store true.
  EXPECT_EQ(conversation_of(id).frontmatter.search_enabled, std::nullopt);

  // Values are trimmed and their case is ignored, and "fast" is stored as "expert". An empty text
  // clears the value set just before it, as null does.
  const struct {
    std::optional<std::string> value;
    std::optional<std::string> stored;
  } cases[] = {{" FAST ", "expert"}, {"Research", "research"}, {"expert", "expert"}, {"", std::nullopt},
               {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    ASSERT_TRUE(mc::desktop_set_chat_search_experience(ctx, id, c.value).ok());
    EXPECT_EQ(mc::desktop_get_chat_search_experience(ctx, id).value(), c.stored);
  }
  EXPECT_EQ(mc::desktop_set_chat_search_experience(ctx, id, std::string("auto")).error_message(),
            "search experience must be \"expert\", \"research\", or null");
  EXPECT_EQ(conversation_of(id).frontmatter.updated_at, "2025-03-04T09:15:02.120Z");
}

TEST_F(StoreTest, ScheduleHubTrimsTheId) {
  use_root();
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_set_chat_schedule_hub(ctx, " " + id, true).ok());
  EXPECT_EQ(conversation_of(id).frontmatter.schedule_hub, std::optional(true));
  ASSERT_TRUE(mc::desktop_set_chat_schedule_hub(ctx, id, false).ok());
  // False is the default and is kept as a missing key, so turning the hub off leaves no trace in
  // the front matter.
  EXPECT_EQ(conversation_of(id).frontmatter.schedule_hub, std::nullopt);
  EXPECT_EQ(mc::desktop_set_chat_schedule_hub(ctx, "x", true).error_message(), "invalid chat id");
}

TEST_F(StoreTest, CategoryPathMovesTheFolderAndPrunesEmptiedCategories) {
  const fs::path chats = use_root() / "chats";
  const std::string id = create_chat();
  const fs::path name = folder_of(id).filename();
  // Runs of blanks shrink to one, the slash is taken out of "a/b", and the third level is dropped.
  // That gives "Deep Work" and "ab" in the front matter, and deep-work/ab as slugs on disk.
  ASSERT_TRUE(mc::desktop_set_chat_category_path(ctx, " " + id,
                                                 std::vector<std::string>{"  Deep   Work  ", "a/b", "third"},
                                                 std::nullopt, 5)
                  .ok());
  EXPECT_EQ(folder_of(id), chats / "deep-work" / "ab" / name);
  auto fm = conversation_of(id).frontmatter;
  EXPECT_EQ(fm.category_path, std::optional(std::vector<std::string>{"Deep Work", "ab"}));
  EXPECT_EQ(fm.category_auto_at_user_turns, std::optional<std::int32_t>(5));

  // One level up: "deep work" has the same slug as before, so the chat moves from deep-work/ab to
  // deep-work, and the emptied ab folder goes. A path set by hand also drops the stored turn
  // count, even though 5 is passed again.
  ASSERT_TRUE(mc::desktop_set_chat_category_path(ctx, id, std::vector<std::string>{"deep work"}, true, 5).ok());
  EXPECT_EQ(folder_of(id), chats / "deep-work" / name);
  EXPECT_FALSE(fs::exists(chats / "deep-work" / "ab"));
  fm = conversation_of(id).frontmatter;
  EXPECT_EQ(fm.category_path_manual, std::optional(true));
  EXPECT_EQ(fm.category_auto_at_user_turns, std::nullopt);

  // The same place: only the transcript changes.
  ASSERT_TRUE(mc::desktop_set_chat_category_path(ctx, id, std::vector<std::string>{"Deep Work"}, std::nullopt, -3).ok());
  EXPECT_EQ(folder_of(id), chats / "deep-work" / name);

  // Something already at the target: nothing moves or changes.
  fs::create_directories(chats / name);
  const std::string before = read_file(folder_of(id) / "conversation.md");
  EXPECT_EQ(mc::desktop_set_chat_category_path(ctx, id, std::nullopt, std::nullopt, std::nullopt).error_message(),
            "target conversation folder already exists");
  EXPECT_EQ(read_file(folder_of(id) / "conversation.md"), before);
  fs::remove(chats / name);

  // An empty list clears the category like no list does, and the key vanishes from the front
  // matter. With the obstacle gone the move succeeds, and the emptied deep-work folder is removed.
  ASSERT_TRUE(mc::desktop_set_chat_category_path(ctx, id, std::vector<std::string>{}, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(folder_of(id), chats / name);
  EXPECT_FALSE(fs::exists(chats / "deep-work"));
  EXPECT_EQ(conversation_of(id).frontmatter.category_path, std::nullopt);
  EXPECT_EQ(mc::desktop_set_chat_category_path(ctx, "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b", std::nullopt, std::nullopt,
                                               std::nullopt)
                .error_message(),
            "chat not found");
}

TEST_F(StoreTest, ScheduledState) {
  use_root();
  const std::string id = create_chat();
  const std::string missing = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  EXPECT_EQ(mc::desktop_get_conversation_scheduled_state(ctx, " ").error_message(), "missing chat id");
  EXPECT_EQ(mc::desktop_set_conversation_scheduled_state(ctx, "", "x").error_message(), "missing chat id");
  // Reading the schedule of an unknown chat gives the default document, while writing one fails,
  // since there is no folder to put it in.
  EXPECT_EQ(mc::desktop_get_conversation_scheduled_state(ctx, missing).value(), mc::default_scheduled_state());
  EXPECT_EQ(mc::desktop_set_conversation_scheduled_state(ctx, missing, "x").error_message(),
            "could not find a conversation folder for that chat id");
  // The text is stored as it comes and is not parsed, so the caller gets back exactly what it
  // saved, JSON or not.
  ASSERT_TRUE(mc::desktop_set_conversation_scheduled_state(ctx, " " + id, "not json").ok());
  EXPECT_EQ(mc::desktop_get_conversation_scheduled_state(ctx, id).value(), "not json");
  // A chat folder without its schedule file reads as the default state and not as an error.
  fs::remove(folder_of(id) / "scheduled.json");
  EXPECT_EQ(mc::desktop_get_conversation_scheduled_state(ctx, id).value(), mc::default_scheduled_state());
}

TEST(DefaultScheduledState, IsTheFixedDocument) {
  const auto doc = nlohmann::ordered_json::parse(mc::default_scheduled_state());
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["taskDefinitions"].size(), 3u);
  EXPECT_EQ(doc["taskDefinitions"][2]["id"], "research-digest");
  EXPECT_TRUE(doc["runs"].empty());
  // Parsing ignores layout, so the indent of two spaces at the start and the final line feed are
  // checked on the text itself.
  EXPECT_TRUE(mc::default_scheduled_state().starts_with("{\n  \"version\": 1,\n  \"taskDefinitions\": [\n    {\n"));
  EXPECT_TRUE(mc::default_scheduled_state().ends_with("\n  ],\n  \"runs\": []\n}\n"));
}

}  // namespace quorvel::test

namespace quorvel::test {

// The opt-in folder memo gives the same answers as the walk, also after folders move.
TEST_F(StoreTest, FolderHintsFollowMovedAndDeletedChats) {
  const fs::path chats = use_root() / "chats";
  ctx.folder_hints = std::make_shared<mc::ChatFolderHints>();
  const std::string id = create_chat();
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "one", clock).ok());
  // Adding the message had to find the folder, and the place it was found is now remembered.
  EXPECT_EQ(ctx.folder_hints->get(id), std::optional(chats / ("new-chat--" + id)));
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Renamed").ok());
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "two", clock + 1).ok());
  // Moved behind the store's back, so the remembered path leads nowhere. The read must find the
  // chat again by a walk and then remember the new place.
  fs::rename(folder_of(id), chats / "moved-by-hand--000000");
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id).value().size(), 2u);
  EXPECT_EQ(ctx.folder_hints->get(id), std::optional(chats / "moved-by-hand--000000"));
  // A folder that now holds another chat is not taken for this one.
  const std::string other = create_chat();
  // The remembered path exists again after these two renames, but another chat lives there. A
  // check that the folder is present would not do: the id in its transcript has to be compared, or
  // this chat would be given the other one's messages.
  fs::rename(chats / "moved-by-hand--000000", chats / "elsewhere");
  fs::rename(folder_of(other), chats / "moved-by-hand--000000");
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id).value().size(), 2u);
  // The other chat is empty, so getting two messages here would mean that the two had been mixed
  // up.
  EXPECT_TRUE(mc::desktop_get_chat_messages(ctx, other).value().empty());
  ASSERT_TRUE(mc::desktop_delete_chat(ctx, id).ok());
  // After the deletion the chat reads as an unknown one, with no messages, whatever the memo held
  // before.
  EXPECT_TRUE(mc::desktop_get_chat_messages(ctx, id).value().empty());
}

}  // namespace quorvel::test
