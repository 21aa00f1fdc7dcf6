// A store call that fails leaves everything as it was, names the file it could not write, and
// keeps what the user set on the files (their permission bits, a read-only transcript).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

// Every entry below `dir`, as paths relative to it.
std::set<std::string> tree_of(const fs::path& dir) {
  // Folders are entries too, so an empty one left behind by a failed call shows up. The set makes
  // two trees comparable whatever order the iterator gives.
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path().lexically_relative(dir).string());
  return out;
}

// Gives 0 for a path that cannot be examined, which is none of the modes the tests expect.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

// Adds failing writes to the store fixture. The context's write_fault hook is given the file to be
// written and returns an errno value, or 0 to let the write go on; assigning an empty function
// turns it off.
class StoreFaultTest : public StoreTest {
 protected:
  // Writes of files with this name fail as on a full disk.
  void fail_writes_of(const std::string& name) {
    // `name` is captured by value because the hook outlives this call. It is matched against the
    // final file name, not that of the temporary file, and in whatever folder the file lies.
    ctx.write_fault = [name](const fs::path& file) { return file.filename() == name ? ENOSPC : 0; };
  }
};

TEST_F(StoreFaultTest, AFailedCreateLeavesNoFolderWhicheverFileFails) {
  // A new chat consists of these two files. Failing each in turn covers the case where the other
  // one is already on disk and has to be removed again.
  for (const char* file : {"scheduled.json", "conversation.md"}) {
    SCOPED_TRACE(file);
    const fs::path root = use_root();
    const auto before = tree_of(root);
    fail_writes_of(file);
    auto created = mc::desktop_create_chat(ctx, std::nullopt);
    ASSERT_FALSE(created.ok());
    // The slash before the name and the colon right after it make sure that the message names the
    // file itself and not its temporary file.
    EXPECT_NE(created.error_message().find("/" + std::string(file) + ": No space left on device"), std::string::npos)
        << created.error_message();
    EXPECT_EQ(tree_of(root), before);
    EXPECT_TRUE(mc::desktop_list_chat_summaries(ctx)->empty());
    ctx.write_fault = {};
  }
  // The root itself, made again for a chat, goes again with it.
  const fs::path root = use_root("vanishing");
  fs::remove_all(root);
  fail_writes_of("conversation.md");
  EXPECT_FALSE(mc::desktop_create_chat(ctx, std::nullopt).ok());
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(StoreFaultTest, AFailedChangeLeavesFolderTranscriptAndNoTemporaryFile) {
  const fs::path root = use_root();
  // A given id makes the folder names known in advance: new-chat-- with the full id while
  // untitled, trip-to-rome--a1b2c3 once it has a title.
  const std::string id = create_chat("a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b");
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, "11111111-2222-4333-8444-555555555555", "user", "hi", clock).ok());
  // Names and text are kept separately, since a half-done change could show in either: a renamed
  // folder or leftover file in the tree, a rewrite in the transcript.
  const auto before = tree_of(root);
  const std::string transcript = read_file(folder_of(id) / "conversation.md");
  fail_writes_of("conversation.md");
  // With the clock moved on, a rewrite that slipped through would carry a later time and so differ
  // from the transcript read above.
  clock += 1000;

  struct Case {
    const char* name;
    // Gives calls with different results one shape; adding a message yields the message, so its
    // row passes on only the error.
    std::function<Status()> call;
  };
  const Case cases[] = {
      {"title", [&] { return mc::desktop_touch_chat_meta(ctx, id, "Trip to Rome"); }},
      {"category", [&] { return mc::desktop_set_chat_category_path(ctx, id, std::vector<std::string>{"Work", "Plans"}, true, std::nullopt); }},
      {"add", [&] { return Status(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "more", clock).error()); }},
      {"update", [&] { return mc::desktop_update_chat_message(ctx, id, "11111111-2222-4333-8444-555555555555", "x"); }},
      {"delete", [&] { return mc::desktop_delete_messages_from(ctx, id, "11111111-2222-4333-8444-555555555555"); }},
      {"search", [&] { return mc::desktop_set_chat_search_enabled(ctx, id, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call();
    ASSERT_FALSE(st.ok());
    // The path is the one in the old folder even for the title change, which would rename the
    // folder if it succeeded, so the user is pointed to a file that exists.
    EXPECT_EQ(st.error_message(), (root / "chats" / "new-chat--a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b" /
                                   "conversation.md").string() + ": No space left on device");
    EXPECT_EQ(tree_of(root), before);
    EXPECT_EQ(read_file(folder_of(id) / "conversation.md"), transcript);
  }

  // Once writes work again, so do the changes.
  ctx.write_fault = {};
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, id, "Trip to Rome").ok());
  EXPECT_EQ(folder_of(id), root / "chats" / "trip-to-rome--a1b2c3");
  EXPECT_EQ(conversation_of(id).frontmatter.title, "Trip to Rome");
}

TEST_F(StoreFaultTest, EveryWriteUsesOneFixedTemporaryNameAndClearsOldOnes) {
  use_root();
  const std::string id = create_chat();
  const fs::path folder = folder_of(id);
  // Left by interrupted writes: one under the fixed name, others under random names of old.
  write_file(folder / "conversation.md.tmp", "half a transcript");
  write_file(folder / ".conversation.md.tmp-1f2e3d", "old");
  write_file(folder / ".scheduled.json.tmp-abc", "old");
  write_file(folder / "scheduled.md.tmp", "half a schedule");
  // The leftovers belong to both files of the chat, so the transcript and the schedule are each
  // written once before the folder is looked at.
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "hello", clock).ok());
  ASSERT_TRUE(mc::desktop_set_conversation_scheduled_state(ctx, id, "{}").ok());
  // scheduled.md.tmp has to go as well, although scheduled.md is not one of the chat's two files.
  EXPECT_EQ(tree_of(folder), (std::set<std::string>{"conversation.md", "scheduled.json"}));
  EXPECT_EQ(mc::desktop_get_chat_messages(ctx, id)->size(), 1u);
  EXPECT_EQ(mc::desktop_get_conversation_scheduled_state(ctx, id).value(), "{}");
}

TEST_F(StoreFaultTest, RewritesKeepPermissionBitsAndHonourReadOnlyFiles) {
  use_root();
  const std::string id = create_chat();
  const fs::path transcript = folder_of(id) / "conversation.md";
  const fs::path schedule = folder_of(id) / "scheduled.json";
  EXPECT_EQ(mode_of(transcript), 0644u);

  // A file written under a temporary name and put in place of the old one starts with a mode of
  // its own, so the bits must be carried over. The two modes differ from each other and from 0644,
  // so no fixed default could pass.
  fs::permissions(transcript, fs::perms(0600));
  fs::permissions(schedule, fs::perms(0640));
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "private", clock).ok());
  ASSERT_TRUE(mc::desktop_set_conversation_scheduled_state(ctx, id, "{}").ok());
  EXPECT_EQ(mode_of(transcript), 0600u);
  EXPECT_EQ(mode_of(schedule), 0640u);

  // Replacing a file by rename needs write permission on the folder, not on the file, so the
  // system alone would let a read-only transcript be replaced. The refusal has to come from a
  // check of the file itself.
  fs::permissions(transcript, fs::perms(0444));
  const std::string kept = read_file(transcript);
  auto added = mc::desktop_add_chat_message(ctx, id, std::nullopt, "user", "refused", clock);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error_message(), transcript.string() + ": Permission denied");
  EXPECT_EQ(mc::desktop_touch_chat_meta(ctx, id, "Renamed").error_message(), transcript.string() + ": Permission denied");
  EXPECT_EQ(read_file(transcript), kept);
  EXPECT_EQ(mode_of(transcript), 0444u);
  // The folder could still be renamed, as only the transcript is read-only, so the refused title
  // must leave its name alone too.
  EXPECT_EQ(folder_of(id), transcript.parent_path());
}

TEST_F(StoreFaultTest, AMessageIdIsStoredOnce) {
  use_root();
  const std::string id = create_chat();
  const std::string message = "11111111-2222-4333-8444-555555555555";
  auto first = mc::desktop_add_chat_message(ctx, id, message, "user", "hello", clock);
  ASSERT_TRUE(first.ok());
  // Sent again as it was (its answer lost): the stored message, not a second copy.
  auto again = mc::desktop_add_chat_message(ctx, id, message, "user", "hello", clock);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  // Another message under the same id: refused.
  EXPECT_EQ(mc::desktop_add_chat_message(ctx, id, message, "user", "other", clock).error_message(),
            "a message with that id already exists");
  // The same text with another role and time is not a repeat: equal content alone does not make it
  // the stored message.
  EXPECT_EQ(mc::desktop_add_chat_message(ctx, id, message, "assistant", "hello", clock + 1).error_message(),
            "a message with that id already exists");
  ASSERT_EQ(mc::desktop_get_chat_messages(ctx, id)->size(), 1u);
}

// The listing as this process's user would see it without the right to read a 0000 file: root
// reads every file, so there it runs in a child that has given up root.
std::vector<mc::ChatSummary> list_as_plain_user(const mc::StoreContext& ctx) {
  // Any other user is already stopped by mode 0000, so the listing can run in this process.
  if (::geteuid() != 0) return mc::desktop_list_chat_summaries(ctx).value();
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // The child works on its own copy of the context, callbacks included, and can hand its result
  // back only as text through the pipe.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group goes first, because after setuid the process may no longer change it. _exit keeps
    // the child from running the test program's exit handlers. If this fails nothing is written,
    // and the parent reports the empty text as a failure.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto list = mc::desktop_list_chat_summaries(ctx);
    // An error is sent as quoted text, which is not an array and so ends up in the parent's
    // failure message.
    const std::string text = list.ok() ? mc::chat_summaries_to_json(*list).dump() : "\"" + list.error_message() + "\"";
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  // Reads until the end of the pipe, which comes only because the parent closed its own writing
  // end. This must happen before waitpid: a child with more text than the pipe holds would wait
  // for a reader while the parent waited for it.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  auto json = mc::Json::parse(text, nullptr, false);
  if (!json.is_array()) {
    ADD_FAILURE() << "listing: " << text;
    return {};
  }
  std::vector<mc::ChatSummary> out;
  // The values are given by position, so their order must match the members of ChatSummary. Six of
  // them come from the JSON and the rest are filled in. The last two keys may be absent, and a
  // const Json must not be indexed with a missing key.
  for (const auto& s : json) out.push_back({s["id"], s["title"], s["updatedAt"], s["preview"], std::nullopt, {}, false, {}, false,
                   s.contains("folderKey") ? std::optional<std::string>(s["folderKey"]) : std::nullopt,
                   s.contains("problem") ? std::optional<std::string>(s["problem"]) : std::nullopt});
  return out;
}

TEST_F(StoreFaultTest, ATranscriptThatCannotBeReadIsListedAsSuch) {
  const fs::path root = use_root();
  const std::string untitled = create_chat();
  const std::string titled = create_chat("a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b");
  const std::string readable = create_chat();
  ASSERT_TRUE(mc::desktop_touch_chat_meta(ctx, titled, "Trip to Rome").ok());
  // The title had to be set before this, since changing it rewrites the transcript.
  for (const auto& id : {untitled, titled}) fs::permissions(folder_of(id) / "conversation.md", fs::perms::none);
  const auto transcript_of = [&](const std::string& id) { return (folder_of(id) / "conversation.md").string(); };

  auto list = list_as_plain_user(ctx);
  ASSERT_EQ(list.size(), 3u);
  // Keyed by title so that the checks do not depend on the order of the listing.
  std::map<std::string, mc::ChatSummary> by_title;
  for (const auto& s : list) by_title[s.title] = s;
  ASSERT_EQ(by_title.count("New chat"), 1u);
  EXPECT_EQ(by_title["New chat"].id, readable);
  // Without its front matter a chat is listed under its folder name. An untitled chat's folder
  // holds the full id, so the real id is still found.
  const auto& a = by_title["new-chat--" + untitled + " (cannot be read)"];
  EXPECT_EQ(a.id, untitled);
  EXPECT_EQ(a.preview, transcript_of(untitled) + ": Permission denied");
  const auto& b = by_title["trip-to-rome--a1b2c3 (cannot be read)"];
  // This folder name holds just six characters of the id, so the test asks only for a well-formed
  // id; the folder key is what tells which chat is meant.
  EXPECT_EQ(mc::validate_chat_id(b.id).ok(), true);
  EXPECT_EQ(b.preview, transcript_of(titled) + ": Permission denied");
  EXPECT_EQ(b.problem, b.preview);
  EXPECT_EQ(b.folder_key, "trip-to-rome--a1b2c3");
  EXPECT_FALSE(by_title["New chat"].folder_key);
  EXPECT_EQ(list_as_plain_user(ctx).size(), 3u);
  // It can be removed by the folder it was listed with.
  auto deleted = mc::desktop_delete_chat(ctx, b.id, b.folder_key);
  // Works although the transcript has mode 0000: removing a file needs rights on its folder, not
  // on the file.
  ASSERT_TRUE(deleted.ok()) << deleted.error_message();
  EXPECT_FALSE(fs::exists(root / "chats" / "trip-to-rome--a1b2c3"));
}

}  // namespace quorvel::test
