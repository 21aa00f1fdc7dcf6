/*
 * Exercises the skill drafts from key rule to disk: rendering, front matter, timestamps, file
 * operations and the JSON readers. The pure functions are tested on texts, with fixed strings for
 * the exact output and round trips for the quoting. The file tests run in a temporary data root
 * that the fixture builds and removes. A fixed clock is passed in wherever a function may need the
 * current time, so the expected texts and numbers do not depend on when the tests run.
 */
#include "skill_storage/skill_storage.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "skill_time.hpp"
#include "skill_yaml.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvel::skill_storage;

constexpr std::int64_t kNow = 1'741'079'702'120;  // 2025-03-04T09:15:02.120Z
// Stands in for the system clock; a result equal to kNow shows that the fallback time was used,
// unless the record itself carries kNow.
const NowMs kClock = [] { return kNow; };

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own data root, named after the process and the test, so parallel runs do not
// meet. The drafts and published folders are made up front, since the save functions expect them
// to be prepared.
class SkillFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorvel-skills-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process number may have left.
    fs::remove_all(root_);
    fs::create_directories(root_ / "skills" / "drafts");
    fs::create_directories(root_ / "skills" / "published");
  }
  // Removes only root_; tests that create files beside it have to delete those themselves.
  void TearDown() override { fs::remove_all(root_); }
  fs::path draft(const std::string& key) { return root_ / "skills" / "drafts" / (key + ".skill.md"); }
  fs::path root_;
};

TEST(SkillKey, Rule) {
  struct Case {
    std::string key;
    const char* expected;
  };
  // A nullptr means the key is accepted. The rows also fix which message wins: ".." is reported as
  // a relative segment, while "a..b" falls under the separator rule. The NUL row passes its
  // length, 3, because a plain C string would end after "a" and be a valid key.
  const Case cases[] = {
      {"new", nullptr},
      {".hidden", nullptr},
      {"7c9e6679-7425-40de-944b-e07fc1f90ae7", nullptr},
      {"a_b.c-d", nullptr},
      {"", "skill key must not be empty"},
      {".", "skill key must not be a relative path segment"},
      {"..", "skill key must not be a relative path segment"},
      {"a..b", "skill key must not contain path separators or '..'"},
      {"a/b", "skill key must not contain path separators or '..'"},
      {"a\\b", "skill key must not contain path separators or '..'"},
      {std::string("a\0b", 3), "skill key must not contain path separators or '..'"},
      {"a b", "skill key contains illegal characters"},
      {"caf\xC3\xA9", "skill key contains illegal characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto st = validate_skill_key(c.key);
    if (c.expected == nullptr) {
      EXPECT_TRUE(st.ok()) << st.error_message();
    } else {
      EXPECT_EQ(st.error_message(), c.expected);
    }
  }
  // A blank key is an error for validate_skill_key, yet as a draft path it names "new". Spaces
  // around a key do not reach the file name.
  EXPECT_EQ(*skill_draft_path("/r", "  "), fs::path("/r/skills/drafts/new.skill.md"));
  EXPECT_EQ(*skill_draft_path("/r", " abc "), fs::path("/r/skills/drafts/abc.skill.md"));
}

// Pins the whole file byte for byte, including the key order, the blank lines in the body and the
// final empty line. Texts appear twice, once as YAML and once as Markdown, and a changed writer
// must keep both in step.
TEST(SkillRender, WorkedExample) {
  SkillDraftRecordDto record;
  record.title = "Weekly report";
  record.description = "Turn meeting notes into a short status report";
  record.steps_text = "Collect the notes of the week\nGroup them by project";
  record.published_skill_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  record.published_semver = "1.2.0";
  record.updated_at = kNow;
  EXPECT_EQ(render_skill_draft(record, kClock),
            "---\n"
            "quorvel_skill_draft: 1\n"
            "title: Weekly report\n"
            "description: Turn meeting notes into a short status report\n"
            "steps:\n"
            "- Collect the notes of the week\n"
            "- Group them by project\n"
            "published_skill_id: 7c9e6679-7425-40de-944b-e07fc1f90ae7\n"
            "published_semver: 1.2.0\n"
            "updated_at: 2025-03-04T09:15:02.120+00:00\n"
            "---\n"
            "\n"
            "# Weekly report\n"
            "\n"
            "Turn meeting notes into a short status report\n"
            "\n"
            "## Steps\n"
            "\n"
            "1. Collect the notes of the week\n"
            "2. Group them by project\n"
            "\n");
}

TEST(SkillRender, EmptyStepsAndTitle) {
  SkillDraftRecordDto record;
  // A whole second, so the timestamp has no fraction. With no title the body falls back to the
  // heading "Skill draft", and with no steps the "## Steps" section is gone, while the front
  // matter still holds '' and [].
  record.updated_at = 1'741'079'702'000;
  EXPECT_EQ(render_skill_draft(record, kClock),
            "---\nquorvel_skill_draft: 1\ntitle: ''\ndescription: ''\nsteps: []\n"
            "updated_at: 2025-03-04T09:15:02+00:00\n---\n\n# Skill draft\n\n");
}

TEST(SkillRender, StepsAreTrimmedNonEmptyLines) {
  SkillDraftRecordDto record;
  // Mixes spaces, a tab, CRLF and a blank line; three clean steps must come back, joined by single
  // line feeds.
  record.steps_text = "  first \r\n\r\n\tsecond\nthird";
  record.updated_at = kNow;
  auto back = parse_skill_draft(render_skill_draft(record, kClock), kClock);
  ASSERT_TRUE(back.ok()) << back.error_message();
  EXPECT_EQ(back->steps_text, "first\nsecond\nthird");
}

TEST(SkillRender, TextsRoundTripThroughTheFrontMatter) {
  // Each text targets a quoting decision: words and numbers that would change type, indicators at
  // the start, ": " and " #" inside, trailing breaks, and characters that need escapes. "\n" alone
  // has to go to double quotes, not to a literal block. The last literal is split in two because
  // the "b" of "bom" would otherwise be taken as another hex digit of the escape. Add a row here
  // when a quoting rule changes.
  const std::string texts[] = {
      "plain words", "2024", "0123", "1.5", "true", "null", "~", "", " leading", "trailing ", "a: b", "x #y",
      "#hash", "- dash", "-dash", "'quoted'", "\"double\"", "it's", "two\nlines", "ends with break\n",
      "  indented\nsecond", "breaks\n\n\n", "\n", "tab\there", "caf\xC3\xA9 \xE2\x9C\x93", "[flow]", "{map}", "*alias",
      "&anchor", "!tag", "%pct", "@at", "`tick", "|pipe", ">gt", "---", "...", "key:", "?", "yes", "NO", "0x1F",
      ".inf", "1:20", "line\xE2\x80\xA8sep", "\xEF\xBB\xBF" "bom",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    SkillDraftRecordDto record;
    record.title = text;
    record.description = text;
    // An optional field shows a fault the others cannot: if "null", "~" or "" were written
    // unquoted, it would come back unset. Rendering does not apply the key rule, so texts that
    // could not name a file are fine here.
    record.published_skill_id = text;
    record.updated_at = kNow;
    auto back = parse_skill_draft(render_skill_draft(record, kClock), kClock);
    ASSERT_TRUE(back.ok()) << back.error_message() << "\n" << render_skill_draft(record, kClock);
    EXPECT_EQ(back->title, text);
    EXPECT_EQ(back->description, text);
    ASSERT_TRUE(back->published_skill_id.has_value());
    EXPECT_EQ(*back->published_skill_id, text);
  }
}

TEST(SkillTime, FormatsAndParses) {
  EXPECT_EQ(format_updated_at(0).value(), "1970-01-01T00:00:00+00:00");
  // One millisecond before the epoch needs the day borrow for negative values.
  EXPECT_EQ(format_updated_at(-1).value(), "1969-12-31T23:59:59.999+00:00");
  // Far beyond year 9999, where formatting gives nullopt.
  EXPECT_FALSE(format_updated_at(std::numeric_limits<std::int64_t>::max()).has_value());
  EXPECT_EQ(parse_rfc3339_ms("2025-03-04T09:15:02.120+00:00"), kNow);
  // The same instant as kNow in another offset, with a two-digit fraction that is padded to 120
  // ms.
  EXPECT_EQ(parse_rfc3339_ms("2025-03-04T10:15:02.12+01:00"), kNow);
  // The fourth fraction digit is dropped, so the result is still exactly kNow.
  EXPECT_EQ(parse_rfc3339_ms("2025-03-04T09:15:02.1209Z"), kNow);
  EXPECT_FALSE(parse_rfc3339_ms("2025-02-30T00:00:00Z").has_value());
  EXPECT_FALSE(parse_rfc3339_ms("yesterday").has_value());
}

TEST(SkillParse, Failures) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  // The rows also fix the order of the checks. Marker 2 is a readable number and fails only as
  // "not a skill draft file", while 300 already fails in the YAML reader. The duplicate title is
  // reported although other fields are missing too. A byte-order mark before the dashes counts as
  // no front matter.
  const Case cases[] = {
      {"marker 2", "---\nquorvel_skill_draft: 2\ntitle: t\ndescription: d\nsteps: []\nupdated_at: x\n---\n",
       "not a skill draft file"},
      {"page store's marker", "---\nquorvelSkillDraft: 1\ntitle: t\ndescription: d\nsteps: []\nupdated_at: x\n---\n",
       "missing field `quorvel_skill_draft`"},
      {"byte-order mark", "\xEF\xBB\xBF---\nquorvel_skill_draft: 1\n---\n", "missing yaml frontmatter"},
      {"no opening", "title: x\n", "missing yaml frontmatter"},
      {"no end", "---\nquorvel_skill_draft: 1\n", "missing yaml end"},
      {"duplicate", "---\nquorvel_skill_draft: 1\ntitle: a\ntitle: b\n---\n", "duplicate field `title`"},
      {"missing description", "---\nquorvel_skill_draft: 1\ntitle: t\nsteps: []\nupdated_at: x\n---\n",
       "missing field `description`"},
      {"marker out of range",
       "---\nquorvel_skill_draft: 300\ntitle: t\ndescription: d\nsteps: []\nupdated_at: x\n---\n",
       "quorvel_skill_draft: invalid value: integer `300`, expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_skill_draft(c.text, kClock).error_message(), c.expected);
  }
}

TEST(SkillParse, ClosingLineAtTheEndAndHandEditedDates) {
  // A six-dash opening line, a blank line after it and a closing line without a line feed are all
  // accepted.
  auto last = parse_skill_draft(
      "------\n\nquorvel_skill_draft: 1\ntitle: t\ndescription: d\nsteps:\n- a\nupdated_at: not a date\n---", kClock);
  ASSERT_TRUE(last.ok()) << last.error_message();
  EXPECT_EQ(last->steps_text, "a");
  // A date that does not parse is replaced by the clock's time instead of failing the load.
  EXPECT_EQ(last->updated_at, kNow);
  // Unset published fields are left out of the JSON, not written as null.
  EXPECT_EQ(nlohmann::ordered_json(to_json(*last)).dump(),
            R"({"title":"t","description":"d","stepsText":"a","updatedAt":1741079702120})");
}

TEST_F(SkillFiles, SaveLoadClear) {
  // No file is a success that holds nullopt, not an error; the arrow looks inside the Result.
  EXPECT_FALSE(load_skill_draft(root_, "new", kClock)->has_value());

  SkillDraftRecordDto record;
  record.title = "T";
  record.description = "D";
  record.steps_text = "s1\ns2";
  record.updated_at = 1'741'079'702'000;
  ASSERT_TRUE(save_skill_draft(root_, record, kClock).ok());
  EXPECT_TRUE(fs::is_regular_file(draft("new")));
  auto loaded = load_skill_draft(root_, "   ", kClock);  // blank key: the draft "new"
  ASSERT_TRUE(loaded.ok()) << loaded.error_message();
  ASSERT_TRUE(loaded->has_value());
  // The record type has no equality operator, so the two are compared through their JSON.
  EXPECT_EQ(to_json(**loaded), to_json(record));

  // The trimmed id names the file, but the text keeps its spaces. A leading space rules out plain
  // style, hence the single quotes in the file, and loading returns " abc " unchanged.
  record.published_skill_id = " abc ";
  ASSERT_TRUE(save_skill_draft(root_, record, kClock).ok());
  EXPECT_NE(slurp(draft("abc")).find("published_skill_id: ' abc '\n"), std::string::npos);
  EXPECT_EQ(*(*load_skill_draft(root_, "abc", kClock))->published_skill_id, " abc ");

  ASSERT_TRUE(clear_skill_draft(root_, "abc").ok());
  EXPECT_FALSE(fs::exists(draft("abc")));
  ASSERT_TRUE(clear_skill_draft(root_, "abc").ok());  // nothing there: still fine

  // A directory with a draft's name is not a regular file: clearing succeeds without touching it,
  // and loading finds no draft.
  fs::create_directories(draft("folder"));
  ASSERT_TRUE(clear_skill_draft(root_, "folder").ok());
  EXPECT_TRUE(fs::is_directory(draft("folder")));
  EXPECT_FALSE(load_skill_draft(root_, "folder", kClock)->has_value());

  // Loading and saving both apply the key rule, so a bad key gives the rule's message and not a
  // file error.
  EXPECT_EQ(load_skill_draft(root_, "../x", kClock).error_message(),
            "skill key must not contain path separators or '..'");
  record.published_skill_id = "a/b";
  EXPECT_EQ(save_skill_draft(root_, record, kClock).error_message(),
            "skill key must not contain path separators or '..'");
}

// A skill folder replaced by a link (by a sync client, or between a check and an open)
// never leads a save, a load or a clear outside the data root.
TEST_F(SkillFiles, SkillFoldersThatAreLinksAreNotFollowed) {
  // Lies next to root_, not inside it, so following a link would show up here. The draft placed in
  // it gives load and clear something to find.
  const fs::path outside = root_.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "new.skill.md") << "---\nquorvel_skill_draft: 1\ntitle: outside\n---\n";
  // The real folder has to go first, because a link cannot be created over an existing name.
  fs::remove_all(root_ / "skills" / "drafts");
  fs::create_directory_symlink(outside, root_ / "skills" / "drafts");
  fs::remove_all(root_ / "skills" / "published");
  fs::create_directory_symlink(outside, root_ / "skills" / "published");

  SkillDraftRecordDto record;
  record.title = "T";
  EXPECT_EQ(save_skill_draft(root_, record, kClock).error_message(), "path escapes data root");
  EXPECT_EQ(load_skill_draft(root_, "new", kClock).error_message(), "path escapes data root");
  EXPECT_EQ(clear_skill_draft(root_, "new").error_message(), "path escapes data root");
  SkillDetailCacheDto skill{"7c9e", "Title", "Desc", {"a"}, "2.0.0"};
  EXPECT_EQ(save_skill_published_cache(root_, skill, kClock).error_message(), "path escapes data root");
  // The refusals alone are not enough: the linked folder must also be unchanged, with the old
  // draft intact and no published copy added.
  EXPECT_EQ(slurp(outside / "new.skill.md"), "---\nquorvel_skill_draft: 1\ntitle: outside\n---\n");
  EXPECT_FALSE(fs::exists(outside / "7c9e.skill.md"));
  fs::remove_all(outside);
}

// A save replaces the draft by a rename: a reader holding the old file still sees all of it
// (a crash mid-save can therefore never leave a cut draft), and no temporary file stays.
TEST_F(SkillFiles, SaveReplacesTheDraftWhole) {
  SkillDraftRecordDto record;
  record.title = "First";
  record.steps_text = std::string(5000, 'a');
  ASSERT_TRUE(save_skill_draft(root_, record, kClock).ok());
  // Opened before the second save and read after it. Had the save truncated the file in place,
  // this stream would see the new text; after a rename it still holds the old file.
  std::ifstream old_reader(draft("new"), std::ios::binary);
  record.title = "Second";
  record.steps_text = "b";
  ASSERT_TRUE(save_skill_draft(root_, record, kClock).ok());
  const std::string old_text(std::istreambuf_iterator<char>(old_reader), {});
  EXPECT_NE(old_text.find("title: First\n"), std::string::npos);
  EXPECT_NE(old_text.find(std::string(5000, 'a')), std::string::npos);
  EXPECT_NE(slurp(draft("new")).find("title: Second\n"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ / "skills" / "drafts")) names.push_back(e.path().filename());
  // The complete listing must be this one name, so any leftover temporary file fails the test.
  EXPECT_EQ(names, std::vector<std::string>{"new.skill.md"});

  // A draft file that is itself a link is refused and the file it names is left alone.
  const fs::path outside = root_.string() + "-target";
  // The temporary stream closes at the end of the statement, so "keep" is on disk before the link
  // is made.
  std::ofstream(outside) << "keep";
  fs::remove(draft("new"));
  fs::create_symlink(outside, draft("new"));
  EXPECT_EQ(save_skill_draft(root_, record, kClock).error_message(), "path escapes data root");
  EXPECT_EQ(slurp(outside), "keep");
  fs::remove(outside);
}

TEST_F(SkillFiles, PublishedCopy) {
  // The empty step disappears and "b\nc" becomes two steps, so the three entries give a, b and c.
  // This type has no timestamp of its own; the copy is stamped with the clock's time.
  SkillDetailCacheDto skill{"7c9e", "Title", "Desc", {"a", "", "b\nc"}, "2.0.0"};
  ASSERT_TRUE(save_skill_published_cache(root_, skill, kClock).ok());
  const std::string text = slurp(root_ / "skills" / "published" / "7c9e.skill.md");
  EXPECT_NE(text.find("steps:\n- a\n- b\n- c\npublished_skill_id: 7c9e\npublished_semver: 2.0.0\n"
                      "updated_at: 2025-03-04T09:15:02.120+00:00\n"),
            std::string::npos)
      << text;
  // Unlike a draft, a published copy has no default name, so a blank id is an error.
  skill.id = "  ";
  EXPECT_EQ(save_skill_published_cache(root_, skill, kClock).error_message(), "skill key must not be empty");
}

}  // namespace

namespace {

using Json = nlohmann::ordered_json;

TEST(SkillRecordReaders, DraftRecord) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;  // nullptr: read
  };
  // Unset optionals may be null or absent, and a negative time is valid. 9223372036854775808 is
  // one above the largest signed 64-bit value, so it is refused as out of range and not wrapped.
  // The first row is read again after the loop and has to stay first.
  const Case cases[] = {
      {"full", R"({"title":"t","description":"d","stepsText":"s","publishedSkillId":"id","publishedSemver":"1.0.0","updatedAt":5,"extra":1})",
       nullptr},
      {"optional nulls", R"({"title":"t","description":"d","stepsText":"s","publishedSkillId":null,"updatedAt":-5})",
       nullptr},
      {"missing updatedAt", R"({"title":"t","description":"d","stepsText":"s"})", "missing field `updatedAt`"},
      {"fractional updatedAt", R"({"title":"t","description":"d","stepsText":"s","updatedAt":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"too large updatedAt", R"({"title":"t","description":"d","stepsText":"s","updatedAt":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"title not text", R"({"title":1,"description":"d","stepsText":"s","updatedAt":1})",
       "invalid type: integer `1`, expected a string"},
      {"not an object", R"("x")", "invalid type: string \"x\", expected struct SkillDraftRecordDto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = read_skill_draft_record(Json::parse(c.json));
    if (c.error == nullptr) {
      EXPECT_TRUE(record.ok()) << record.error_message();
    } else {
      EXPECT_EQ(record.error_message(), c.error);
    }
  }
  // Writing the record back drops the unknown "extra" key and keeps the fixed key order.
  auto full = read_skill_draft_record(Json::parse(cases[0].json));
  EXPECT_EQ(to_json(*full).dump(),
            R"({"title":"t","description":"d","stepsText":"s","publishedSkillId":"id","publishedSemver":"1.0.0","updatedAt":5})");
}

TEST(SkillRecordReaders, DetailCache) {
  // The unknown "creator" key is ignored.
  auto skill = read_skill_detail_cache(
      Json::parse(R"({"id":"i","title":"t","description":"d","steps":["a","b"],"semver":"1.0.0","creator":"x"})"));
  ASSERT_TRUE(skill.ok()) << skill.error_message();
  EXPECT_EQ(skill->steps, (std::vector<std::string>{"a", "b"}));
  // In a catalogue skill semver is required text, so null is refused here, unlike publishedSemver
  // in a draft.
  EXPECT_EQ(read_skill_detail_cache(
                Json::parse(R"({"id":"i","title":"t","description":"d","steps":["a"],"semver":null})"))
                .error_message(),
            "invalid type: null, expected a string");
  EXPECT_EQ(read_skill_detail_cache(Json::parse(R"({"id":"i","title":"t","description":"d","semver":"1"})"))
                .error_message(),
            "missing field `steps`");
}

}  // namespace
