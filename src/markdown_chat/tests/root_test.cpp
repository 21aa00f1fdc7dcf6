// The chat data root: settings file, default root, preparation and migration.
#include "store_fixture.hpp"

namespace quorvel::test {

// Checks how the store finds, prepares and changes its chat data root. The setting is kept in
// chat_storage.json in the app data folder: desktop_get_chat_root reads it,
// desktop_ensure_chat_root falls back to a folder under home when there is none, and
// desktop_set_chat_root checks a path, brings in an old root if one is given, and records the
// result. Tests put files in place by hand before such a call and compare the tree and the setting
// afterwards.
TEST_F(StoreTest, WithoutSettingsTheDefaultRootIsCreatedUnderHome) {
  // A missing settings file is no error: the call succeeds and holds nullopt.
  EXPECT_EQ(mc::desktop_get_chat_root(ctx).value(), std::nullopt);
  auto root = mc::desktop_ensure_chat_root(ctx);
  ASSERT_TRUE(root.ok()) << root.error_message();
  // fs::canonical needs an existing folder, so this can be worked out only after the root was
  // made. The setting holds the canonical form too.
  const fs::path expected = fs::canonical(dir.path() / "home" / "Quorvel");
  EXPECT_EQ(root.value(), expected.string());
  EXPECT_TRUE(fs::is_directory(expected / "chats"));
  EXPECT_TRUE(fs::is_directory(expected / "skills" / "drafts"));
  EXPECT_TRUE(fs::is_directory(expected / "skills" / "published"));
  EXPECT_EQ(read_file(expected / "README.txt"), mc::root_readme_text());
  EXPECT_EQ(read_file(expected / "chats" / "README.txt"), mc::chats_readme_text("chats"));
  // Compared byte for byte: two spaces of indent and no newline at the end. The path is pasted in
  // unescaped, which works as long as it has no quote, backslash or control character.
  EXPECT_EQ(read_file(ctx.app_data_dir / "chat_storage.json"),
            "{\n  \"chatDataRoot\": \"" + expected.string() + "\"\n}");
  EXPECT_EQ(mc::desktop_get_chat_root(ctx).value(), std::optional(expected.string()));
}

TEST_F(StoreTest, EnsureWithoutHomeFails) {
  // The context asks for the home folder through a callback that reads this member at each call,
  // so clearing it here still takes effect.
  home.reset();
  EXPECT_EQ(mc::desktop_ensure_chat_root(ctx).error_message(), "HOME is not set");
}

TEST_F(StoreTest, EnsureKeepsAnExistingConfiguredRootAndRepairsIt) {
  const fs::path root = use_root();
  // One part of the prepared tree is missing and another was edited: repair has to make the first
  // again and must not replace the second.
  fs::remove_all(root / "skills");
  write_file(root / "README.txt", "mine");
  auto again = mc::desktop_ensure_chat_root(ctx);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), root.string());
  EXPECT_TRUE(fs::is_directory(root / "skills" / "published"));
  EXPECT_EQ(read_file(root / "README.txt"), "mine");
}

TEST(ReadmeTexts, AreTheFixedTexts) {
  const std::string root = mc::root_readme_text();
  EXPECT_TRUE(root.starts_with("Quorvel \xE2\x80\x94 data folder\n\n\xE2\x80\xA2 chats/ \xE2\x80\x94 each chat"));
  EXPECT_TRUE(root.ends_with("so the app can read them.\n"));
  EXPECT_NE(root.find("\n  Legacy installs may still use conversations/ instead of chats/.\n"), std::string::npos);
  // The argument names the folder in the heading and in the sample path alike, so a root that uses
  // conversations/ gets a readme that fits it.
  const std::string chats = mc::chats_readme_text("conversations");
  EXPECT_TRUE(chats.starts_with("Quorvel \xE2\x80\x94 conversations/\n\n"));
  EXPECT_NE(chats.find("plus `--` and either the full chat UUID (initial \"New chat\") or"), std::string::npos);
  EXPECT_NE(chats.find("work/planning/my-topic--a1b2c3/ under conversations/.\n"), std::string::npos);
}

// One row of the table below. `root` is compared only when the read succeeds, so rows that fail
// leave it null.
struct SettingsCase {
  const char* name;
  const char* content;
  const char* root;   // expected root, or nullptr for none
  bool fails;
};

// Joins the store fixture with a table row; each row runs as a test of its own with a fresh
// temporary folder.
class SettingsFile : public StoreTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFile, IsReadStrictly) {
  write_file(ctx.app_data_dir / "chat_storage.json", GetParam().content);
  auto r = mc::desktop_get_chat_root(ctx);
  ASSERT_EQ(!r.ok(), GetParam().fails) << (r.ok() ? "" : r.error_message());
  if (r.ok()) {
    EXPECT_EQ(r.value(), GetParam().root ? std::optional<std::string>(GetParam().root) : std::nullopt);
  }
}

// A lone null with blanks around it means no root, and fields other than chatDataRoot are ignored.
// Whatever else is wrong is an error and not taken for "no root": a missing, repeated or non-text
// field, a byte order mark, text after the value, bytes that are not UTF-8. The row names become
// part of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    testing::Values(SettingsCase{"null", " null\n", nullptr, false},
                    SettingsCase{"object", "{\"chatDataRoot\":\"/x\",\"other\":1}", "/x", false},
                    SettingsCase{"empty_root_kept", "{\"chatDataRoot\":\"\"}", "", false},
                    SettingsCase{"empty_file", "", nullptr, true}, SettingsCase{"empty_object", "{}", nullptr, true},
                    SettingsCase{"duplicate", "{\"chatDataRoot\":\"/a\",\"chatDataRoot\":\"/b\"}", nullptr, true},
                    SettingsCase{"not_text", "{\"chatDataRoot\":1}", nullptr, true},
                    SettingsCase{"bom", "\xEF\xBB\xBFnull", nullptr, true},
                    SettingsCase{"trailing", "null x", nullptr, true},
                    SettingsCase{"bad_utf8", "{\"chatDataRoot\":\"\xff\"}", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageConfig, EscapesLikeJson) {
  EXPECT_EQ(mc::render_storage_config("/a\"b\\c\n\x01\xC3\xA9"),
            "{\n  \"chatDataRoot\": \"/a\\\"b\\\\c\\n\\u0001\xC3\xA9\"\n}");
  EXPECT_EQ(mc::parse_storage_config(mc::render_storage_config("/a\"b\\c\n\x01")).value(),
            std::optional<std::string>("/a\"b\\c\n\x01"));
}

TEST_F(StoreTest, SetChatRootChecksThePath) {
  write_file(dir.path() / "file", "x");
  // The first two rows fail on their form alone; on POSIX a backslash is an ordinary character, so
  // the second is a relative path as well. The last two depend on what is on disk.
  const struct {
    std::string path;
    const char* error;
  } cases[] = {{"relative/path", "path must be absolute"},
               {"\\root\\x", "path must be absolute"},
               {(dir.path() / "missing").string(), "folder does not exist"},
               {(dir.path() / "file").string(), "path is not a directory"}};
  for (const auto& c : cases) EXPECT_EQ(mc::desktop_set_chat_root(ctx, c.path, std::nullopt).error_message(), c.error);
  // A refused path must not reach the settings, or later calls would work with a root that cannot
  // be used.
  EXPECT_FALSE(fs::exists(ctx.app_data_dir / "chat_storage.json"));

  fs::create_directories(dir.path() / "a" / "b");
  // Blanks and the newline around the path are trimmed, then a/../a/b and the closing slash are
  // resolved, so one folder is stored under one spelling.
  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, "  " + (dir.path() / "a" / ".." / "a" / "b").string() + "/ \n", std::nullopt).ok());
  EXPECT_EQ(mc::desktop_get_chat_root(ctx).value(), std::optional((fs::canonical(dir.path() / "a" / "b")).string()));
}

TEST_F(StoreTest, AnOlderRootKeepsUsingItsConversationsFolder) {
  // Must exist before use_root, because preparing the root is what settles on a chats folder: it
  // takes this one and makes no chats/ beside it.
  fs::create_directories(dir.path() / "root" / "conversations");
  const fs::path root = use_root();
  EXPECT_FALSE(fs::exists(root / "chats"));
  EXPECT_EQ(read_file(root / "conversations" / "README.txt"), mc::chats_readme_text("conversations"));
  const std::string id = create_chat();
  EXPECT_TRUE(fs::exists(root / "conversations" / ("new-chat--" + id) / "conversation.md"));
}

TEST_F(StoreTest, MigrationCopiesWithoutReplacingAndLeavesTheOldRootAlone) {
  const fs::path old_root = dir.path() / "old";
  write_file(old_root / "conversations" / "a--111111" / "conversation.md", "old a");
  write_file(old_root / "conversations" / "work" / "b--222222" / "conversation.md", "old b");
  write_file(old_root / "chats" / "c--333333" / "conversation.md", "old c");
  write_file(old_root / "skills" / "drafts" / "d.skill.md", "draft");
  write_file(old_root / "README.txt", "old readme");
  // Following this link would copy a system folder into the new root, so links are expected to
  // stay behind.
  fs::create_symlink("/etc", old_root / "chats" / "link");

  const fs::path new_root = dir.path() / "new";
  // The same relative path as in the old root with other text, which shows that the file already
  // at the target wins.
  write_file(new_root / "chats" / "c--333333" / "conversation.md", "newer c");
  write_file(new_root / "chats" / "keep.txt", "keep");

  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, new_root.string(), " " + old_root.string() + " ").ok());
  EXPECT_EQ(read_file(new_root / "chats" / "c--333333" / "conversation.md"), "newer c");
  EXPECT_EQ(read_file(new_root / "conversations" / "a--111111" / "conversation.md"), "old a");
  EXPECT_EQ(read_file(new_root / "conversations" / "work" / "b--222222" / "conversation.md"), "old b");
  EXPECT_EQ(read_file(new_root / "skills" / "drafts" / "d.skill.md"), "draft");
  EXPECT_EQ(read_file(new_root / "chats" / "keep.txt"), "keep");
  // Preparation would write the standard readme, and neither step replaces a file, so the copying
  // has to come first.
  EXPECT_EQ(read_file(new_root / "README.txt"), "old readme");
  EXPECT_FALSE(fs::exists(new_root / "chats" / "link"));
  EXPECT_EQ(read_file(old_root / "chats" / "c--333333" / "conversation.md"), "old c");
  EXPECT_EQ(mc::desktop_get_chat_root(ctx).value(), std::optional(fs::canonical(new_root).string()));

  // Migrating again changes nothing that is already there.
  write_file(old_root / "chats" / "c--333333" / "conversation.md", "older c edited");
  ASSERT_TRUE(mc::desktop_set_chat_root(ctx, new_root.string(), old_root.string()).ok());
  EXPECT_EQ(read_file(new_root / "chats" / "c--333333" / "conversation.md"), "newer c");
}

TEST_F(StoreTest, MigrationIsSkippedForBlankMissingRelativeOrSameSources) {
  const fs::path root = use_root();
  write_file(dir.path() / "old" / "chats" / "x" / "conversation.md", "x");
  // Sources with nothing to bring in still let the switch succeed. "old" is relative and so is not
  // taken for the folder of that name made above; the last one is the current root spelled with a
  // dot at the end.
  for (const std::string& from : {std::string("   "), std::string("old"), (dir.path() / "nowhere").string(),
                                 (dir.path() / "root" / ".").string()}) {
    EXPECT_TRUE(mc::desktop_set_chat_root(ctx, root.string(), from).ok()) << from;
  }
  EXPECT_FALSE(fs::exists(root / "chats" / "x"));
}

}  // namespace quorvel::test
