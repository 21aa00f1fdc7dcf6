// Hand edits of a transcript survive the store's next write, and what people write by hand
// (their own heading times, another encoding) reads as a chat.
#include <gtest/gtest.h>

#include "markdown_chat/transcript_layout.hpp"
#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

constexpr const char* kId = "3f2b8c1e-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
constexpr const char* kFirst = "0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58";
constexpr const char* kSecond = "7a1f3d6b-2e4c-4b9a-8d5f-1c6e9a3b7f20";

std::string front(std::string_view extra_yaml = "") {
  return std::string("---\nchatId: ") + kId + "\ntitle: Bread timing\ncreatedAt: 2025-03-04T09:15:00.000Z\n" +
         "updatedAt: 2025-03-04T09:15:09.480Z\n" + std::string(extra_yaml) + "---\n";
}

std::string section(const char* role, const char* id, const char* time, const char* text) {
  return std::string("## ") + role + " \xC2\xB7 " + id + " \xC2\xB7 " + time + "\n\n~~~\n" + text + "\n~~~\n";
}

const std::string kPreamble(mc::writer_preamble());

class HandEditsTest : public StoreTest {
 protected:
  // Writes `text` as the transcript of a chat with id kId, then sends one message through the
  // store and returns the file after it.
  std::string send_over(const std::string& text, const std::string& root = "root") {
    use_root(root);
    write_file(chat_dir(root) / "conversation.md", text);
    auto added = mc::desktop_add_chat_message(ctx, kId, std::nullopt, "user", "and after baking?", 1741079800000);
    EXPECT_TRUE(added.ok()) << added.error_message();
    return read_file(chat_dir(root) / "conversation.md");
  }
  fs::path chat_dir(const std::string& root) { return dir.path() / root / "chats" / "bread-timing--3f2b8c"; }
  std::vector<fs::path> kept_copies(const std::string& root = "root") {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(chat_dir(root)))
      if (e.path().filename().string().starts_with("conversation.kept-")) out.push_back(e.path());
    return out;
  }
};

// Each hand edit is still in the file after the next send, and the reader reads the file as it
// reads the store's plain form.
TEST_F(HandEditsTest, HandEditsAreCarriedThroughTheNextWrite) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> kept_texts;
  };
  const std::string one = section("user", kFirst, "2025-03-04T09:15:02.120Z", "How long should dough rise?");
  const std::string two = section("assistant", kSecond, "2025-03-04T09:15:09.480Z", "Overnight.");
  const std::string pasted = section("assistant", kSecond, "2025-03-04T09:15:09.480Z", "Overnight:") +
                             "20:00 mix\n~~~\n08:00 shape\n~~~\n\n";
  const std::vector<Case> cases = {
      {"note between messages", front() + kPreamble + one + "\nNote to self: try rye.\n\n" + two + "\n",
       {"Note to self: try rye.\n"}},
      {"note at the end", front() + kPreamble + one + "\n" + two + "\nLast note, no blank line after", {"Last note"}},
      {"unknown key and comments",
       front("# my own comment\nmood: hungry\ntags:\n  - bread\n") + kPreamble + one + "\n",
       {"# my own comment\n", "mood: hungry\ntags:\n  - bread\n"}},
      {"text after a pasted fence", front() + kPreamble + one + "\n" + pasted, {"20:00 mix\n~~~\n08:00 shape\n~~~\n"}},
      {"heading edited to User", front() + kPreamble + one + "\n" +
                                     section("User", kSecond, "2025-03-04T09:15:09.480Z", "Hidden now.") + "\n",
       {"## User \xC2\xB7 ", "Hidden now."}},
      {"heading given another id", front() + kPreamble + one + "\n" +
                                       section("assistant", "not-an-id", "2025-03-04T09:15:09.480Z", "Mine.") + "\n",
       {"not-an-id", "Mine."}},
      {"note under the header", front() + kPreamble + "My bread notes.\n\n" + one + "\n", {"My bread notes.\n"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = "root" + std::to_string(++n);
    const auto before = mc::parse_conversation_md(c.file);
    ASSERT_TRUE(before.ok()) << before.error_message();
    const std::string after = send_over(c.file, root);
    for (const auto& t : c.kept_texts) EXPECT_NE(after.find(t), std::string::npos) << t << "\n---\n" << after;
    auto read = mc::parse_conversation_md(after);
    ASSERT_TRUE(read.ok()) << read.error_message();
    EXPECT_EQ(read->frontmatter.title, "Bread timing");
    ASSERT_EQ(read->messages.size(), before->messages.size() + 1);
    EXPECT_EQ(read->messages.back().content, "and after baking?");
    EXPECT_TRUE(kept_copies(root).empty());
  }
}

// A hand edit the new file cannot hold as it is (a comment on a key the store rewrites) goes to a
// kept copy, and the command says so.
TEST_F(HandEditsTest, AnEditThatCannotBeCarriedIsKeptAsACopyAndReported) {
  auto notices = std::make_shared<std::vector<std::string>>();
  ctx.notices = notices;
  const std::string file = std::string("---\nchatId: ") + kId + "\ntitle: Bread timing # named by Ann\n" +
                           "createdAt: 2025-03-04T09:15:00.000Z\nupdatedAt: 2025-03-04T09:15:09.480Z\n---\n" +
                           kPreamble + section("user", kFirst, "2025-03-04T09:15:02.120Z", "Rise?") + "\n";
  send_over(file);
  const auto kept = kept_copies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), file);
  ASSERT_EQ(notices->size(), 1u);
  EXPECT_NE(notices->front().find(kept[0].filename().string()), std::string::npos) << notices->front();
  EXPECT_NE(notices->front().find("\"title\""), std::string::npos) << notices->front();
  // The kept copy is not listed as a second chat.
  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 1u);
}

TEST(HeadingTime, HandWrittenFormsRead) {
  const std::vector<std::pair<const char*, std::int64_t>> cases = {
      {"2026-01-01 11:30", 1767267000000},        {"2026-01-01T11:30", 1767267000000},
      {"2026-01-01 11:30:05", 1767267005000},     {"2026-1-1 9:05", 1767258300000},
      {"2026-01-01", 1767225600000},              {"2026-01-01 11:30 +01:00", 1767263400000},
      {"2026-01-01 11:30 UTC", 1767267000000},    {"2026-01-01T11:30:00.250Z", 1767267000250},
  };
  for (const auto& [text, ms] : cases) {
    auto t = mc::parse_heading_timestamp_ms(text);
    ASSERT_TRUE(t.ok()) << text << ": " << t.error_message();
    EXPECT_EQ(t.value(), ms) << text;
  }
  for (const char* bad : {"yesterday", "2026-13-01 10:00", "2026-01-01 25:00", "11:30"})
    EXPECT_FALSE(mc::parse_heading_timestamp_ms(bad).ok()) << bad;
}

// A chat whose heading time was written by hand, or whose file an editor saved as UTF-16 or
// Latin-1, stays in the list, opens, and takes the next message.
TEST_F(StoreTest, HandWrittenTimesAndOtherEncodingsStayListedAndWritable) {
  const fs::path root = use_root();
  // UTF-8 of one- and two-byte characters as UTF-16LE with its byte order mark.
  auto utf16le = [](std::string_view text) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned cp = static_cast<unsigned char>(text[i]);
      if (cp >= 0xC0) cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
      out += static_cast<char>(cp & 0xFF);
      out += static_cast<char>(cp >> 8);
    }
    return out;
  };
  const std::string text = front() + kPreamble + section("user", kFirst, "2026-01-01 11:30", "Caf\xC3\xA9?") + "\n";
  std::string latin1;  // the same text as an editor saves it in Latin-1
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    latin1 += c >= 0xC0 ? static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F))
                        : static_cast<char>(c);
  }
  const std::vector<std::pair<const char*, std::string>> files = {
      {"hand time", text}, {"utf-16", utf16le(text)}, {"latin-1", latin1}};
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    fs::remove_all(root / "chats");
    write_file(root / "chats" / "bread-timing--3f2b8c" / "conversation.md", bytes);
    auto list = mc::desktop_list_chat_summaries(ctx);
    ASSERT_TRUE(list.ok()) << list.error_message();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().preview, "Caf\xC3\xA9?");
    auto messages = mc::desktop_get_chat_messages(ctx, kId);
    ASSERT_TRUE(messages.ok()) << messages.error_message();
    ASSERT_EQ(messages->size(), 1u);
    EXPECT_EQ(messages->front().timestamp, 1767267000000);
    auto added = mc::desktop_add_chat_message(ctx, kId, std::nullopt, "assistant", "Oui.", 1767267060000);
    ASSERT_TRUE(added.ok()) << added.error_message();
    EXPECT_EQ(conversation_of(kId).messages.size(), 2u);
  }
}

// A UTF-8 transcript with a few bytes of another encoding in it reads its UTF-8 as UTF-8 and
// only those bytes as Windows-1252, so a long one (listed from its two ends, which are UTF-8)
// shows in the list with the title and newest message that opening it finds, and a write keeps
// them.
TEST_F(StoreTest, AUtf8TranscriptWithStrayBytesOpensAsTheListShowsIt) {
  const fs::path root = use_root();
  std::string text = "---\nchatId: " + std::string(kId) + "\ntitle: Caf\xC3\xA9 \xE2\x80\x94 notes\n" +
                     "createdAt: 2025-03-04T09:15:00.000Z\nupdatedAt: 2025-03-04T09:15:09.480Z\n---\n" + kPreamble;
  text += section("user", kFirst, "2025-03-04T09:15:00.000Z", "\xE9t\xE9 \x80 \x81");  // typed in Latin-1
  for (int i = 0; i < 150; ++i) text += "\nA note of the user's, written between the messages by hand. " + std::to_string(i);
  text += "\n\n" + std::string(section("assistant", kSecond, "2025-03-04T09:15:09.480Z", "Oui, \xC3\xA0 midi.")) + "\n";
  ASSERT_GT(text.size(), 8192u);
  write_file(root / "chats" / kId / "conversation.md", text);  // a folder named by the id: no title repair

  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok()) << list.error_message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_FALSE(list->front().problem);
  EXPECT_EQ(list->front().title, "Caf\xC3\xA9 \xE2\x80\x94 notes");
  EXPECT_EQ(list->front().preview, "Oui, \xC3\xA0 midi.");
  auto messages = mc::desktop_get_chat_messages(ctx, kId);
  ASSERT_TRUE(messages.ok()) << messages.error_message();
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ(messages->front().content, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xC2\x81");
  EXPECT_EQ(messages->back().content, "Oui, \xC3\xA0 midi.");
  // The next message keeps the title as it was.
  ASSERT_TRUE(mc::desktop_add_chat_message(ctx, kId, std::nullopt, "user", "Merci", 1741079800000).ok());
  EXPECT_EQ(conversation_of(kId).frontmatter.title, "Caf\xC3\xA9 \xE2\x80\x94 notes");
}

}  // namespace
}  // namespace quorvel::test
