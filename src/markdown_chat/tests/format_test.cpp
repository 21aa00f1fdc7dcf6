// The transcript format: timestamps, fences, the writer, the reader and the front matter.
#include <gtest/gtest.h>

#include <random>

#include "markdown_chat/markdown_chat.hpp"
#include "quorvel/utf8.hpp"

namespace mc = quorvel::markdown_chat;

namespace {

// Fills just the four texts that each front matter here carries and leaves the optional fields
// absent, so a test that sets one of them knows that nothing else differs.
mc::ChatFrontmatter sample_frontmatter() {
  mc::ChatFrontmatter fm;
  fm.chat_id = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  fm.title = "Bread timing";
  fm.created_at = "2025-03-04T09:15:00.000Z";
  fm.updated_at = "2025-03-04T09:15:09.480Z";
  return fm;
}

// The closing marker is joined straight onto the YAML, so `frontmatter_yaml` must end in a line
// break; without it the marker would become part of the last value and the front matter would
// never close.
std::string with_body(std::string_view frontmatter_yaml, std::string_view body) {
  return "---\n" + std::string(frontmatter_yaml) + "---\n\n" + std::string(body);
}

// Ends in a line break so that cases can append one more key line. Appending "title: again\n"
// gives a repeated key, for example, while every field the reader demands is still there.
constexpr std::string_view kMinimalYaml =
    "chatId: 3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b\ntitle: T\ncreatedAt: 2025-03-04T09:15:00.000Z\n"
    "updatedAt: 2025-03-04T09:15:00.000Z\n";

}  // namespace

// ---- timestamps ----

struct TimestampCase {
  // Becomes part of the gtest name, so it may hold only letters, digits and underscores and must
  // be unique within its table.
  const char* name;
  const char* text;
  // Compared only when `error` is null; the failing rows carry 0 as a filler.
  std::int64_t ms;
  // The exact error text expected, or null when the text must parse.
  const char* error;
};

class ParseTimestamp : public testing::TestWithParam<TimestampCase> {};

TEST_P(ParseTimestamp, ReadsOrFailsWithTheParserText) {
  const auto& c = GetParam();
  auto r = mc::parse_iso_timestamp_ms(c.text);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << r.value();
    EXPECT_EQ(r.error_message(), c.error);
  } else {
    ASSERT_TRUE(r.ok()) << r.error_message();
    EXPECT_EQ(r.value(), c.ms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseTimestamp,
    testing::Values(TimestampCase{"zulu", "2025-03-04T09:15:02.120Z", 1741079702120, nullptr},
                    TimestampCase{"space_and_offset", "2025-03-04 09:15:02+01:00", 1741076102000, nullptr},
                    TimestampCase{"extra_fraction_digits", "2025-03-04T09:15:02.1239Z", 1741079702123, nullptr},
                    TimestampCase{"lower_t_and_z", "2025-03-04t09:15:02z", 1741079702000, nullptr},
                    TimestampCase{"white_space_around", " \t2025-03-04T09:15:02Z\r\n", 1741079702000, nullptr},
                    TimestampCase{"leap_second", "2016-12-31T23:59:60Z", 1483228800000, nullptr},
                    TimestampCase{"before_1970", "1969-12-31T23:59:59.999Z", -1, nullptr},
                    TimestampCase{"year_zero", "0000-01-01T00:00:00Z", mc::kMinTranscriptTimestampMs, nullptr},
                    TimestampCase{"date_only", "2025-03-04", 0, "premature end of input"},
                    TimestampCase{"no_offset", "2025-03-04T09:15:02", 0, "premature end of input"},
                    TimestampCase{"bad_separator", "2025/03/04T09:15:02Z", 0, "input contains invalid characters"},
                    TimestampCase{"trailing", "2025-03-04T09:15:02Zx", 0, "trailing input"},
                    TimestampCase{"february_30", "2025-02-30T10:00:00Z", 0, "input is out of range"},
                    TimestampCase{"hour_24", "2025-02-01T24:00:00Z", 0, "input is out of range"},
                    TimestampCase{"offset_24h", "2025-02-01T10:00:00+24:00", 0, "input is out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatTimestamp, PrintsUtcWithMillisecondsAndClampsToFourDigitYears) {
  EXPECT_EQ(mc::format_iso_timestamp_ms(1741079702120), "2025-03-04T09:15:02.120Z");
  // A negative time has to round down to the earlier second: -1 is second -1 plus 999 ms. Division
  // that truncates toward zero would give second 0 and a fraction of -1.
  EXPECT_EQ(mc::format_iso_timestamp_ms(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(mc::format_iso_timestamp_ms(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(mc::format_iso_timestamp_ms(mc::kMinTranscriptTimestampMs), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(mc::format_iso_timestamp_ms(mc::kMaxTranscriptTimestampMs), "9999-12-31T23:59:59.999Z");
  // Times beyond the two limits are clamped rather than refused, so the year stays four digits
  // wide and the extremes of the integer type give a printable text as well.
  EXPECT_EQ(mc::format_iso_timestamp_ms(INT64_MIN), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(mc::format_iso_timestamp_ms(INT64_MAX), "9999-12-31T23:59:59.999Z");
}

// ---- fences ----

struct FenceCase {
  const char* name;
  const char* content;
  const char* fence;
};

class ChooseFence : public testing::TestWithParam<FenceCase> {};

TEST_P(ChooseFence, PicksTheShortestSafeFence) {
  EXPECT_EQ(mc::choose_message_fence(GetParam().content), GetParam().fence);
}

// A length is taken when a line of the content consists of exactly that many tildes, so lines of
// three and four push the fence to five, while a line of six leaves three free. Tildes in the
// middle of a line do not count, but a text that opens with them after spaces does. A carriage
// return after the tildes does not free the length either.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseFence,
    testing::Values(FenceCase{"plain", "hello", "~~~"}, FenceCase{"empty", "", "~~~"},
                    FenceCase{"last_line_fence", "code:\n~~~\nx\n~~~", "~~~~"},
                    FenceCase{"indented_start", "  ~~~ note", "~~~~"},
                    FenceCase{"inner_three_and_four", "a\n~~~\n~~~~\nb", "~~~~~"},
                    FenceCase{"longer_inner_line_is_fine", "a\n~~~~~~\nb", "~~~"},
                    FenceCase{"tildes_inside_a_line", "a ~~~ b", "~~~"},
                    FenceCase{"line_with_cr", "a\n~~~\r\nb", "~~~~"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseFence, GoesBeyondFortyTildesWhenEveryShorterFenceIsTaken) {
  std::string content = "x";
  // Adds one line for each length from 3 to 40, so 41 is the first length that no line of the
  // content uses.
  for (int n = 3; n <= 40; ++n) content += "\n" + std::string(static_cast<std::size_t>(n), '~');
  EXPECT_EQ(mc::choose_message_fence(content), std::string(41, '~'));
  // The reader has to follow the writer past forty tildes. If it had a smaller limit, or closed
  // the body on a shorter run, the content would come back cut.
  auto conv = mc::parse_conversation_md(
      mc::render_conversation_md(sample_frontmatter(), {{"0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58", "user", content, 1}}));
  ASSERT_TRUE(conv.ok()) << conv.error_message();
  EXPECT_EQ(conv->messages.at(0).content, content);
}

// ---- writer ----

TEST(RenderConversation, MatchesTheDocumentedLayout) {
  auto fm = sample_frontmatter();
  fm.search_experience = "research";
  fm.category_path = std::vector<std::string>{"Kitchen", "Baking"};
  fm.category_path_manual = true;
  // The second text contains lines of three tildes, so its fence grows to four while the first
  // message keeps three; the length is chosen for each message on its own.
  const std::vector<mc::ChatMessage> messages = {
      {"0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58", "user", "How long should bread dough rise?", 1741079702120},
      {"7a1f3d6b-2e4c-4b9a-8d5f-1c6e9a3b7f20", "assistant",
       "Use a slow overnight rise. A timing sketch:\n~~~\n20:00 mix\n08:00 shape\n~~~", 1741079709480}};
  // The whole file is compared byte for byte: key order, the blank lines around headings and
  // fences, and the empty line at the end. Optional keys that were not set leave no line at all,
  // which is why `searchEnabled` and `scheduleHub` do not appear.
  const std::string expected =
      "---\n"
      "chatId: 3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b\n"
      "title: Bread timing\n"
      "createdAt: 2025-03-04T09:15:00.000Z\n"
      "updatedAt: 2025-03-04T09:15:09.480Z\n"
      "searchExperience: research\n"
      "categoryPath:\n"
      "- Kitchen\n"
      "- Baking\n"
      "categoryPathManual: true\n"
      "---\n"
      "\n"
      "# Quorvel conversation\n"
      "\n"
      "Each message uses `## role \xC2\xB7 message-id \xC2\xB7 ISO-8601`, then a tilde fence with the raw text.\n"
      "\n"
      "## user \xC2\xB7 0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:02.120Z\n"
      "\n"
      "~~~\n"
      "How long should bread dough rise?\n"
      "~~~\n"
      "\n"
      "## assistant \xC2\xB7 7a1f3d6b-2e4c-4b9a-8d5f-1c6e9a3b7f20 \xC2\xB7 2025-03-04T09:15:09.480Z\n"
      "\n"
      "~~~~\n"
      "Use a slow overnight rise. A timing sketch:\n"
      "~~~\n"
      "20:00 mix\n"
      "08:00 shape\n"
      "~~~\n"
      "~~~~\n"
      "\n";
  EXPECT_EQ(mc::render_conversation_md(fm, messages), expected);
}

struct ScalarCase {
  const char* name;
  const char* title;
  const char* line;  // the written "title: ..." line(s)
};

class WriteTitle : public testing::TestWithParam<ScalarCase> {};

TEST_P(WriteTitle, QuotesOnlyWhatWouldReadBackAsSomethingElse) {
  auto fm = sample_frontmatter();
  fm.title = GetParam().title;
  const std::string yaml = mc::render_chat_frontmatter_yaml(fm);
  // The slice runs from the title key to the next key, so it depends on the writer putting
  // `createdAt` right after `title`. Cutting at the next key instead of at the line end takes in
  // titles that are written over several lines.
  const auto start = yaml.find("title: ");
  const auto end = yaml.find("createdAt: ");
  EXPECT_EQ(yaml.substr(start, end - start), GetParam().line);
  // The spelling is only half of the check; the same YAML must also give back the original title,
  // whichever quoting style was picked.
  auto back = mc::parse_chat_frontmatter_yaml(yaml);
  ASSERT_TRUE(back.ok()) << back.error_message();
  EXPECT_EQ(back->title, GetParam().title);
}

// Words that YAML would take for a number, null or boolean get single quotes, and so does "Re:
// plans", where the colon and space would start a nested mapping. An apostrophe inside a word is
// harmless and stays plain. A line break selects the block form, in which 2 states the indentation
// and the minus drops the final line break. A control character needs double quotes, the only YAML
// style with escapes.
INSTANTIATE_TEST_SUITE_P(Table, WriteTitle,
                         testing::Values(ScalarCase{"plain", "Bread timing", "title: Bread timing\n"},
                                         ScalarCase{"number", "2024", "title: '2024'\n"},
                                         ScalarCase{"empty", "", "title: ''\n"},
                                         ScalarCase{"null_word", "null", "title: 'null'\n"},
                                         ScalarCase{"boolean_word", "true", "title: 'true'\n"},
                                         ScalarCase{"leading_zero", "007", "title: '007'\n"},
                                         ScalarCase{"colon_space", "Re: plans", "title: 'Re: plans'\n"},
                                         ScalarCase{"quote_inside", "it's", "title: it's\n"},
                                         ScalarCase{"non_ascii", "Über Öl 面包", "title: Über Öl 面包\n"},
                                         ScalarCase{"line_break", "two\nlines", "title: |2-\n  two\n  lines\n"},
                                         ScalarCase{"control_char", "bell\a", "title: \"bell\\a\"\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- reader ----

// A body comes back as written, less the Unicode white space at its ends (the page reads it so).
TEST(ParseConversation, RoundTripsAwkwardContentLessEdgeWhiteSpace) {
  // The checks at the end pick entries 2 and 12 by position, so new texts belong at the end of the
  // list or those indexes must move along.
  const std::vector<std::string> contents = {
      "",
      "plain",
      "  leading and trailing white space \n\n",
      "\n\nstarts with blank lines",
      "ends with a fence\n~~~",
      "~~~\nstarts with a fence",
      "## user \xC2\xB7 0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:02.120Z\nlooks like a heading",
      "---\nlooks like front matter\n---",
      "CRLF inside\r\nstays\r\n",
      "ends with CR\r",
      "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x8D\x9E non-ASCII",
      std::string(300000, 'x') + "\n" + std::string(1000, '~') + "\nlong",
      "\t\u00a0unicode spaces\u3000",
  };
  std::vector<mc::ChatMessage> messages;
  std::int64_t ts = 1741079702000;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // A UUID text is 36 characters, and the last byte holds the terminator. The number is padded
    // to twelve digits to fill the final group.
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", static_cast<int>(i));
    // Each time is one millisecond after the one before, so the reader's sort by time cannot
    // change the order that is compared below. The roles cycle through the three used here.
    messages.push_back({id, i % 3 == 0 ? "user" : i % 3 == 1 ? "assistant" : "system", contents[i], ts + static_cast<std::int64_t>(i)});
  }
  auto fm = sample_frontmatter();
  // False, an empty list and a negative count are values that could be mistaken for absent; the
  // comparison of the whole front matter requires each of them to come back as set.
  fm.search_enabled = false;
  fm.category_path = std::vector<std::string>{};
  fm.category_auto_at_user_turns = -3;
  fm.schedule_hub = false;
  auto conv = mc::parse_conversation_md(mc::render_conversation_md(fm, messages));
  ASSERT_TRUE(conv.ok()) << conv.error_message();
  EXPECT_EQ(conv->frontmatter, fm);
  // Trimmed only after rendering, so the writer receives the texts with their edge white space and
  // the expectation holds what reading makes of them.
  for (auto& m : messages) m.content = std::string(quorvel::utf8::trim_white_space(m.content));
  EXPECT_EQ(conv->messages, messages);
  EXPECT_EQ(conv->messages.at(2).content, "leading and trailing white space");
  EXPECT_EQ(conv->messages.at(12).content, "unicode spaces");
}

TEST(ParseConversation, RoundTripsRandomTextsAndTimestamps) {
  // Random texts over characters that stress quoting, fences and line handling.
  const std::vector<std::string> alphabet = {"a", "Z", "0", " ", "\n", "\r", "\t", "~", "~~~", "-", ":", "#", "'",
                                             "\"", "\\", "|", ">", "!", "&", "*", "%", "@", "`", "[", "{", ",",
                                             "?", "\xC2\xB7", "\xC3\xA9", "\xE2\x80\xA8", "\xEF\xBB\xBF",
                                             "\xF0\x9F\x98\x80", "---", "\x01", "\x7f", "\xC2\x85", "\xC2\xA0"};
  // The fixed seed makes each run draw the same numbers, so a failure reported by round number can
  // be reproduced.
  std::mt19937 rng(12345);
  auto random_text = [&](std::size_t max_len) {
    std::string s;
    // The length counts alphabet entries, not bytes, and can be 0, so empty texts are covered as
    // well.
    const std::size_t n = rng() % (max_len + 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    mc::ChatFrontmatter fm;
    fm.chat_id = random_text(6);
    fm.title = random_text(12);
    fm.created_at = random_text(4);
    fm.updated_at = "2025-03-04T09:15:09.480Z";
    if (rng() % 2) fm.search_experience = random_text(5);
    if (rng() % 2) fm.category_path = std::vector<std::string>{random_text(5), random_text(5)};
    // The generator gives unsigned 32-bit numbers and the cast wraps the upper half to negatives
    // (4294967295 becomes -1), so both signs are tried.
    if (rng() % 2) fm.category_auto_at_user_turns = static_cast<std::int32_t>(rng());
    std::vector<mc::ChatMessage> messages;
    for (int i = 0; i < 3; ++i) {
      // The product stays below 2.6e17 and so cannot overflow 64 bits. A time past the last one
      // the format can write is cut to that limit here; the writer would clamp it anyway, and the
      // message read back would then differ from the one expected.
      const std::int64_t ts = mc::kMinTranscriptTimestampMs +
                              static_cast<std::int64_t>(rng() % 1000000) * 253402300799LL;
      messages.push_back({"0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e5" + std::to_string(i), "assistant", random_text(20),
                          std::min(ts, mc::kMaxTranscriptTimestampMs)});
    }
    // The reader returns messages sorted by time, with equal times in file order. The expectation
    // needs the same stable sort, because times cut to the limit are often equal.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    // Copied before the trim below, so that the writer gets the untrimmed texts.
    auto written = messages;
    for (auto& m : messages) m.content = std::string(quorvel::utf8::trim_white_space(m.content));
    // Absent and null-like optional texts read back as absent; drop those from the expectation.
    auto conv = mc::parse_conversation_md(mc::render_conversation_md(fm, written));
    ASSERT_TRUE(conv.ok()) << "round " << round << ": " << conv.error_message();
    // The whole front matter is compared, so an optional text that was set to something null-like,
    // such as "~", must come back as that text.
    EXPECT_EQ(conv->frontmatter, fm) << "round " << round << " title [" << fm.title << "]";
    EXPECT_EQ(conv->messages, messages) << "round " << round;
  }
}

// The writer's own front matters are read without the YAML parser; what that gives must be
// what the parser gives (a comment line sends the same text through the parser).
TEST(ParseFrontmatter, WrittenFormReadsAsTheYamlParserReadsIt) {
  // "null", "true" and "1" are entries of their own, so that random texts often hit words which an
  // unquoted scalar would turn into another type.
  const std::vector<std::string> alphabet = {"a", "Z", "0", " ", "\n", "\t", "~", "-", ":", "#", "'", "\"", "\\",
                                             "|", ">", "!", "&", "*", "%", "@", "`", "[", "{", ",", "?", "null",
                                             "true", "1", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\x01"};
  std::mt19937 rng(777);
  auto random_text = [&](std::size_t max_len) {
    std::string s;
    const std::size_t n = rng() % (max_len + 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    mc::ChatFrontmatter fm;
    fm.chat_id = random_text(4);
    fm.title = random_text(8);
    fm.created_at = random_text(3);
    fm.updated_at = "2025-03-04T09:15:09.480Z";
    if (rng() % 2) fm.search_experience = random_text(4);
    if (rng() % 2) fm.search_enabled = rng() % 2 == 0;
    // The two draws are independent: the first may set an empty list and the second may then
    // replace it with two entries. If neither hits, the key stays absent, so all three states
    // occur.
    if (rng() % 3 == 0) fm.category_path = std::vector<std::string>{};
    if (rng() % 3 == 1) fm.category_path = std::vector<std::string>{random_text(4), random_text(4)};
    if (rng() % 2) fm.category_path_manual = rng() % 2 == 0;
    if (rng() % 2) fm.category_auto_at_user_turns = static_cast<std::int32_t>(rng());
    if (rng() % 2) fm.schedule_hub = rng() % 2 == 0;
    const std::string yaml = mc::render_chat_frontmatter_yaml(fm);
    auto written = mc::parse_chat_frontmatter_yaml(yaml);
    auto parsed = mc::parse_chat_frontmatter_yaml(yaml + "# read by the YAML parser\n");
    // Agreement is what counts here: both ways must succeed or both must fail. The values are
    // compared only after success, since a failed result has none.
    ASSERT_EQ(written.ok(), parsed.ok()) << "round " << round << ": " << yaml;
    if (written.ok()) EXPECT_EQ(written.value(), parsed.value()) << "round " << round << ": " << yaml;
  }
}

// Every text the writer emits must be one the reader accepts, for every key: each awkward
// class of character alone, between words and next to a line break.
TEST(ParseConversation, RoundTripsEveryAwkwardCharacterInEveryKey) {
  std::vector<std::pair<std::string, std::string>> awkward;  // name, UTF-8
  // Encodes one code point as UTF-8 and stores it with a printable name for failure messages, as
  // many of these characters would be invisible in the output.
  auto add = [&](char32_t cp) {
    std::string u;
    if (cp < 0x80) {
      // Appending a char, not a C string, keeps U+0000 as a real one-byte text.
      u += static_cast<char>(cp);
    } else if (cp < 0x800) {
      u += static_cast<char>(0xC0 | (cp >> 6));
      u += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+2028 shows the split: the top four bits give E2, the middle six are 0 and give 80, and
      // the low six are 28 hex and give A8.
      u += static_cast<char>(0xE0 | (cp >> 12));
      u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      u += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      u += static_cast<char>(0xF0 | (cp >> 18));
      u += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      u += static_cast<char>(0x80 | (cp & 0x3F));
    }
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    awkward.emplace_back(name, u);
  };
  for (char32_t cp = 0; cp < 0x20; ++cp) add(cp);        // C0 controls
  for (char32_t cp = 0x7F; cp <= 0xA0; ++cp) add(cp);    // DEL, C1 controls, NBSP
  for (char32_t cp : {0x2028, 0x2029, 0xFEFF, 0xFFFD}) add(cp);  // line/paragraph separators, BOM
  for (char32_t cp = 0xFDD0; cp <= 0xFDEF; ++cp) add(cp);  // noncharacters
  // The last two code points of each of the 17 planes are noncharacters: U+FFFE and U+FFFF in
  // plane 0, up to U+10FFFF in plane 16.
  for (char32_t plane = 0; plane <= 0x10; ++plane) {
    add(plane * 0x10000 + 0xFFFE);
    add(plane * 0x10000 + 0xFFFF);
  }
  // These are the nearest valid neighbours. The surrogates between U+D7FF and U+E000 stay out
  // because `add` would encode them without complaint into bytes that are not UTF-8; they are
  // tested separately below.
  for (char32_t cp : {0xD7FF, 0xE000, 0x10000}) add(cp);  // around the surrogates

  // A failed ASSERT returns from the lambda only, so the loop goes on and reports the other
  // characters too. Rendering without messages leaves the front matter as the one thing that can
  // fail.
  auto check = [](const mc::ChatFrontmatter& fm, const std::string& what) {
    const std::string md = mc::render_conversation_md(fm, {});
    auto conv = mc::parse_conversation_md(md);
    ASSERT_TRUE(conv.ok()) << what << ": " << conv.error_message() << "\n" << md;
    EXPECT_EQ(conv->frontmatter, fm) << what;
  };
  for (const auto& [name, ch] : awkward) {
    // The place matters to the choice of quoting: alone, between letters, at the end of a line, at
    // the start of a line, and doubled. Next to a line break the block form is in play, where
    // indentation and line ends carry meaning.
    for (const std::string& text : {ch, "a" + ch + "b", ch + "\nx", "x\n" + ch, ch + ch}) {
      auto fm = sample_frontmatter();
      fm.chat_id = text;
      fm.title = text;
      fm.created_at = text;
      fm.updated_at = text;
      fm.search_experience = text;
      fm.category_path = std::vector<std::string>{text, "b " + text};
      check(fm, name);
    }
  }

  // Lone surrogates (as WTF-8 from the page) are not UTF-8: they are written as U+FFFD and the
  // file stays readable.
  auto fm = sample_frontmatter();
  fm.title = "a\xED\xA0\x80z";
  fm.category_path = std::vector<std::string>{"\xED\xBF\xBF"};
  auto conv = mc::parse_conversation_md(mc::render_conversation_md(fm, {}));
  ASSERT_TRUE(conv.ok()) << conv.error_message();
  // Each of the three bytes of the lone surrogate is replaced on its own, which gives three U+FFFD
  // and not one.
  EXPECT_EQ(conv->frontmatter.title, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

struct ReadErrorCase {
  const char* name;
  std::string text;
  const char* error;
};

class ParseConversationErrors : public testing::TestWithParam<ReadErrorCase> {};

// One bad part fails the whole text: a heading with an impossible date gives an error, not a
// conversation without that message.
TEST_P(ParseConversationErrors, FailsAsAWhole) {
  auto r = mc::parse_conversation_md(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_message(), GetParam().error);
}

// Ends after the heading line, without the blank line that normally follows, so each case decides
// what comes next. It must stay above the table: globals in one source file are initialized in
// order, and the table copies this text.
const std::string kHeading = "## user \xC2\xB7 0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:02.120Z\n";

// The front matter marker must open the text, so even one space before it counts as missing.
// Duplicates are reported under the main key even when the alias was written, as in `chat_id` and
// `chatId`. The turn count 3000000000 exceeds the 32-bit limit of 2147483647 and is refused, not
// wrapped. A fence line may not carry trailing spaces.
const std::vector<ReadErrorCase> kReadErrorCases = {
        ReadErrorCase{"no_front_matter", "# hello\n", "missing YAML frontmatter"},
        ReadErrorCase{"space_before_front_matter", " ---\nchatId: x\n---\n", "missing YAML frontmatter"},
        ReadErrorCase{"unclosed_front_matter", "---\nchatId: x\n", "missing closing frontmatter ---"},
        ReadErrorCase{"missing_chat_id", "---\ntitle: t\ncreatedAt: a\nupdatedAt: b\n---\n", "missing field `chatId`"},
        ReadErrorCase{"empty_front_matter", "---\n\n---\n", "missing field `chatId`"},
        ReadErrorCase{"alias_duplicate", with_body(std::string(kMinimalYaml) + "chat_id: x\n", ""),
                      "duplicate field `chatId`"},
        ReadErrorCase{"repeated_key", with_body(std::string(kMinimalYaml) + "title: again\n", ""),
                      "duplicate field `title`"},
        ReadErrorCase{"not_a_mapping", "---\n- a\n- b\n---\n", "invalid type: sequence, expected struct ChatFrontmatter"},
        ReadErrorCase{"turns_out_of_range", with_body(std::string(kMinimalYaml) + "categoryAutoAtUserTurns: 3000000000\n", ""),
                      "invalid value: integer `3000000000`, expected i32"},
        ReadErrorCase{"quoted_boolean", with_body(std::string(kMinimalYaml) + "searchEnabled: 'false'\n", ""),
                      "invalid type: string \"false\", expected a boolean"},
        ReadErrorCase{"heading_then_blank_lines", with_body(kMinimalYaml, kHeading + "\n\n"), "expected fence after heading"},
        ReadErrorCase{"heading_then_text", with_body(kMinimalYaml, kHeading + "\ntext\n"), "invalid message fence"},
        ReadErrorCase{"fence_with_trailing_space", with_body(kMinimalYaml, kHeading + "\n~~~ \nx\n~~~ \n"),
                      "invalid message fence"},
        ReadErrorCase{"unclosed_fence", with_body(kMinimalYaml, kHeading + "\n~~~\nx\n"), "unclosed message fence"},
        ReadErrorCase{"bad_heading_time",
                      with_body(kMinimalYaml,
                                "## user \xC2\xB7 0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-02-30T10:00:00Z\n\n~~~\nx\n~~~\n"),
                      "input is out of range"}};

INSTANTIATE_TEST_SUITE_P(Table, ParseConversationErrors, testing::ValuesIn(kReadErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseConversation, ReadsAliasesSkipsUnknownKeysAndTreatsNullLikeOptionalsAsAbsent) {
  const std::string text = with_body(
      "chat_id: 3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b\ntitle: 2024\ncreated_at: a\nupdated_at: b\ncolor: red\n"
      "searchExperience: ~\nsearch_enabled: null\ncategory_path:\ncategoryPathManual: TRUE\n"
      "category_auto_at_user_turns: 0x10\nscheduleHub: False\n",
      "");
  auto conv = mc::parse_conversation_md(text);
  ASSERT_TRUE(conv.ok()) << conv.error_message();
  const auto& fm = conv->frontmatter;
  EXPECT_EQ(fm.chat_id, "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b");
  // The file has an unquoted 2024, which YAML sees as a number; the field is text, so it keeps the
  // characters as written.
  EXPECT_EQ(fm.title, "2024");
  EXPECT_EQ(fm.created_at, "a");
  // The three ways to write null, "~", "null" and nothing after the colon, all leave an optional
  // field absent; no text "~" and no empty list results.
  EXPECT_FALSE(fm.search_experience);
  EXPECT_FALSE(fm.search_enabled);
  EXPECT_FALSE(fm.category_path);
  EXPECT_EQ(fm.category_path_manual, std::optional<bool>(true));
  // YAML integers may be written in hexadecimal, and 0x10 is 16.
  EXPECT_EQ(fm.category_auto_at_user_turns, std::optional<std::int32_t>(16));
  EXPECT_EQ(fm.schedule_hub, std::optional<bool>(false));
  // The struct has no place for `color`, so YAML rendered from the struct alone loses it. Unknown
  // keys typed by hand do survive a send through the store, which the hand edit tests check.
  EXPECT_EQ(mc::render_chat_frontmatter_yaml(fm).find("color"), std::string::npos);
}

TEST(ParseConversation, SkipsUnknownSectionsKeepsDuplicatesAndSortsStably) {
  // Five sections, of which three count. The first has an unknown role and the second an id
  // without dashes, so both are skipped along with their bodies. The two with the same id are both
  // kept, and as their times are equal they stay in file order, while the one timed 09:15:01 moves
  // to the front. The last body is closed by a fence of the same 41 tildes.
  const std::string body =
      "## tool \xC2\xB7 0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:02.120Z\n\n~~~\nskipped\n~~~\n\n"
      "## user \xC2\xB7 0c5e7a921d3b4c8fa6e29b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:02.120Z\n\n~~~\nskipped too\n~~~\n\n"
      "## user \xC2\xB7 bbbbbbbb-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:03.000Z\n\n~~~\nsecond\n~~~\n\n"
      "## user \xC2\xB7 aaaaaaaa-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:01.000Z\n\n~~~\nfirst\n~~~\n\n"
      "## user \xC2\xB7 bbbbbbbb-1d3b-4c8f-a6e2-9b7d4f1c3e58 \xC2\xB7 2025-03-04T09:15:03.000Z\n\n"
      "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\nthird, 41 tildes\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";
  // Two byte order marks in a row are skipped before the opening marker is looked for.
  auto conv = mc::parse_conversation_md("\xEF\xBB\xBF\xEF\xBB\xBF" + with_body(kMinimalYaml, body));
  ASSERT_TRUE(conv.ok()) << conv.error_message();
  ASSERT_EQ(conv->messages.size(), 3u);
  EXPECT_EQ(conv->messages[0].content, "first");
  EXPECT_EQ(conv->messages[1].content, "second");
  EXPECT_EQ(conv->messages[2].content, "third, 41 tildes");
}

TEST(ParseConversation, AcceptsFilesWithCrlfLineEnds) {
  auto fm = sample_frontmatter();
  const std::vector<mc::ChatMessage> messages = {
      {"0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58", "user", "line one\nline two\n---\n~~~", 1741079702120},
      {"7a1f3d6b-2e4c-4b9a-8d5f-1c6e9a3b7f20", "assistant", "", 1741079709480}};
  const std::string lf = mc::render_conversation_md(fm, messages);
  std::string crlf;
  for (char c : lf) {
    // The carriage returns also go into the message bodies, yet the expected contents have plain
    // line feeds: when the whole file uses CR LF, they count as line ends and are dropped. In a
    // file with LF line ends, a CR LF inside a body is content and stays, as the round-trip test
    // above shows.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto conv = mc::parse_conversation_md(crlf);
  ASSERT_TRUE(conv.ok()) << conv.error_message();
  EXPECT_EQ(conv->frontmatter, fm);
  EXPECT_EQ(conv->messages, messages);

  // Front matter in CR LF, sections in LF (a partly converted file).
  std::string mixed = lf;
  // Finds the closing marker: the opening one is followed by a key and the dashes in the first
  // message by a fence, so neither matches. Adding 4 takes in the three dashes and their line
  // break, so the conversion stops exactly where the front matter ends.
  const std::size_t body = mixed.find("---\n\n#");
  std::string head;
  for (char c : mixed.substr(0, body + 4)) {
    if (c == '\n') head += '\r';
    head += c;
  }
  auto conv2 = mc::parse_conversation_md(head + mixed.substr(body + 4));
  ASSERT_TRUE(conv2.ok()) << conv2.error_message();
  EXPECT_EQ(conv2->messages, messages);
}

TEST(FrontmatterYaml, ResolvesAnchorsAndRejectsSyntaxErrors) {
  auto ok = mc::parse_chat_frontmatter_yaml("chatId: &id x\ntitle: *id\ncreatedAt: a\nupdatedAt: b\n");
  ASSERT_TRUE(ok.ok()) << ok.error_message();
  EXPECT_EQ(ok->title, "x");
  // The bracket is never closed. The test asks only that the message mentions a line, so that a
  // user can find the spot; the rest of the wording is left open.
  auto bad = mc::parse_chat_frontmatter_yaml("chatId: [x\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error_message().find("line"), std::string::npos);
  auto two_docs = mc::parse_chat_frontmatter_yaml("chatId: x\n--- \ntitle: y\n");
  EXPECT_FALSE(two_docs.ok());
}
