// Chat ids, slugs, folder names, message lookup and category segments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "markdown_chat/markdown_chat.hpp"
#include "temp_dir.hpp"

namespace mc = quorvel::markdown_chat;
namespace fs = std::filesystem;

// Checks the rules that turn ids, titles and categories into names on disk, and the lookups that
// read them back. Tables of inputs and expected results feed parameterised suites, while plain
// tests cover limits and cases that need more setup. Slugs and ids meet in the folder name, whose
// tests use a temporary directory because the result depends on which names are already taken
// there.
struct SlugCase {
  const char* title;
  const char* slug;
};

class ChatSlug : public testing::TestWithParam<SlugCase> {};

TEST_P(ChatSlug, FollowsTheSlugRules) { EXPECT_EQ(mc::chat_slug(GetParam().title), GetParam().slug); }

// Runs of other characters become one dash, and none is left at either end. Non-ASCII letters
// count as such: the umlauts vanish, leaving "ber-l-2024". The literal is split after \x9C because
// a hex escape would otherwise swallow the letters "be". Windows device names get a suffix only on
// a whole match, so "COM10" and "CONS" pass unchanged, and a title with nothing usable becomes
// "chat".
INSTANTIATE_TEST_SUITE_P(
    Table, ChatSlug,
    testing::Values(SlugCase{"Hello, World!", "hello-world"},
                    SlugCase{"  \xC3\x9C" "ber \xC3\x96l 2024  ", "ber-l-2024"}, SlugCase{"!!!", "chat"},
                    SlugCase{"", "chat"}, SlugCase{"CON", "con-folder"}, SlugCase{"Com7", "com7-x"},
                    SlugCase{"lpt0", "lpt0-x"}, SlugCase{"COM10", "com10"}, SlugCase{"CONS", "cons"},
                    SlugCase{" New Chat ", "new-chat"}, SlugCase{"a--b", "a-b"}));

// After 71 letters the dash and the "b" behind it both still go in, giving 73 characters, while
// unbroken letters stop at 72. The test name must differ from the parameterised one, since both
// macros build a class from the suite and test names.
TEST(ChatSlug, StopsAfterSeventyTwoCharactersPlusOne) {
  EXPECT_EQ(mc::chat_slug(std::string(71, 'a') + " " + std::string(10, 'b')), std::string(71, 'a') + "-b");
  EXPECT_EQ(mc::chat_slug(std::string(100, 'a')), std::string(72, 'a'));
}

struct IdCase {
  const char* id;
  bool valid;
};

class ValidateChatId : public testing::TestWithParam<IdCase> {};

TEST_P(ValidateChatId, AcceptsOnlyVersionOneToFiveUuids) {
  auto st = mc::validate_chat_id(GetParam().id);
  EXPECT_EQ(st.ok(), GetParam().valid);
  if (!st.ok()) {
    EXPECT_EQ(st.error_message(), "invalid chat id");
  }
}

// Letter case is free, but surrounding space or a newline is refused, not trimmed. The third group
// must start with the version digit, so 7 fails, and the fourth with 8, 9, a or b, so c fails. The
// dashes are required.
INSTANTIATE_TEST_SUITE_P(Table, ValidateChatId,
                         testing::Values(IdCase{"3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b", true},
                                         IdCase{"3F2B8C1E-6A4D-4F7E-AB2A-5C8D1E0F7A6B", true},
                                         IdCase{" 3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b", false},
                                         IdCase{"3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b\n", false},
                                         IdCase{"3f2b8c1e-6a4d-7f7e-9b2a-5c8d1e0f7a6b", false},
                                         IdCase{"3f2b8c1e-6a4d-4f7e-cb2a-5c8d1e0f7a6b", false},
                                         IdCase{"3f2b8c1e6a4d4f7e9b2a5c8d1e0f7a6b", false}, IdCase{"", false}));

TEST(ChatFolderName, NamesNewChatsByTheWholeIdAndTitledChatsByTheShortestFreeSuffix) {
  quorvel::test::TempDir dir;
  const std::string id = "3F2B8C1E-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  // The title is compared as a slug, so case and spaces do not matter, while the id goes into the
  // name with its case kept.
  EXPECT_EQ(*mc::chat_folder_name("  new CHAT ", id, dir.path(), std::nullopt), "new-chat--" + id);
  EXPECT_EQ(*mc::chat_folder_name("New chat 2", id, dir.path(), std::nullopt), "new-chat-2--3f2b8c");

  fs::create_directory(dir.path() / "topic--3f2b8c");
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // next call. With six and seven digits taken, the suffix grows to eight.
  std::ofstream(dir.path() / "topic--3f2b8c1") << "a file takes the name too";
  EXPECT_EQ(*mc::chat_folder_name("Topic", id, dir.path(), std::nullopt), "topic--3f2b8c1e");
  // A chat keeps its own folder when the slug stays the same.
  EXPECT_EQ(*mc::chat_folder_name("topic!", id, dir.path(), dir.path() / "topic--3f2b8c"), "topic--3f2b8c");

  EXPECT_EQ(mc::chat_folder_name("x", "nope", dir.path(), std::nullopt).error_message(), "invalid chat id");
}

TEST(ChatFolderName, FailsWhenEverySuffixIsTaken) {
  quorvel::test::TempDir dir;
  const std::string id = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  const std::string compact = mc::normalize_chat_id(id);
  // Takes each suffix length from 6 to all 32 digits of the id without dashes, so no longer one is
  // left to try.
  for (std::size_t n = 6; n <= 32; ++n) fs::create_directory(dir.path() / ("t--" + compact.substr(0, n)));
  EXPECT_EQ(mc::chat_folder_name("t", id, dir.path(), std::nullopt).error_message(),
            "could not allocate unique folder suffix");
}

TEST(FindMessageIndex, PrefersExactMatchesThenIgnoresAsciiCase) {
  const std::vector<mc::ChatMessage> messages = {{"abc", "user", "", 1}, {"ABC", "user", "", 2}};
  // The first entry would match if case were ignored, yet index 1 wins because exact matches are
  // tried first. The spaces around the id are trimmed.
  EXPECT_EQ(mc::find_message_index(messages, " ABC "), std::optional<std::size_t>(1));
  EXPECT_EQ(mc::find_message_index({{"ABC", "user", "", 2}}, "abc"), std::optional<std::size_t>(0));
  EXPECT_EQ(mc::find_message_index(messages, "abd"), std::nullopt);
  EXPECT_EQ(mc::find_message_index({}, "abc"), std::nullopt);
}

struct CategoryCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

class NormalizeCategoryPath : public testing::TestWithParam<CategoryCase> {};

TEST_P(NormalizeCategoryPath, KeepsTwoCleanSegments) {
  EXPECT_EQ(mc::normalize_category_path(GetParam().in), GetParam().out);
}

// Slashes are removed, not treated as separators. Blank segments do not use up one of the two
// places, so "x" survives in third position. Trimming happens again after the cut: 47 letters and
// a space make 48, and the space then goes.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeCategoryPath,
    testing::Values(CategoryCase{"collapse_and_strip", {"  Deep   Work  ", "a/b", "third"}, {"Deep Work", "ab"}},
                    CategoryCase{"backslash", {"a\\b"}, {"ab"}},
                    CategoryCase{"skip_empty", {"", "   ", "x"}, {"x"}},
                    CategoryCase{"cut_at_48", {std::string(60, 'z')}, {std::string(48, 'z')}},
                    CategoryCase{"trim_after_cut", {std::string(47, 'q') + " tail"}, {std::string(47, 'q')}},
                    CategoryCase{"all_blank", {"\t", " \u3000 "}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each character here takes three bytes, so the 48 kept make 144 bytes. A cut at 48 bytes would
// leave only 16 characters.
TEST(NormalizeCategoryPath, CountsCodePointsNotBytes) {
  std::string chinese;
  for (int i = 0; i < 50; ++i) chinese += "\xE4\xB8\xAD";
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += "\xE4\xB8\xAD";
  EXPECT_EQ(mc::normalize_category_path({chinese}), std::vector<std::string>{expected});
}

TEST(FolderStem, ReadsTheTitlePartOfAFolderName) {
  const std::string id = "a1b2c3d4-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  EXPECT_EQ(mc::folder_stem_for_chat("rome-2025--a1b2c3", id), std::optional<std::string>("rome-2025"));
  EXPECT_EQ(mc::folder_stem_for_chat("My Notes--A1B2C3D4", id), std::optional<std::string>("my notes"));
  EXPECT_EQ(mc::folder_stem_for_chat("new-chat--" + id, id), std::optional<std::string>("new-chat"));
  EXPECT_EQ(mc::folder_stem_for_chat(id, id), std::nullopt);
  // The suffix has to be a beginning of this chat's own id, otherwise the folder name says nothing
  // about its title.
  EXPECT_EQ(mc::folder_stem_for_chat("other--ffffff", id), std::nullopt);
  EXPECT_EQ(mc::folder_stem_for_chat("--a1b2c3", id), std::nullopt);
  EXPECT_EQ(mc::title_from_stem("rome-2025"), "Rome 2025");
  // Words are split at dashes only, so "notes" after a space stays lower case while "x" is
  // capitalised, and the double dash gives a single space.
  EXPECT_EQ(mc::title_from_stem("my notes--x"), "My notes X");
  EXPECT_EQ(mc::title_from_stem("---"), "");
}
