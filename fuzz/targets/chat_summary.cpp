// The chat list's readers against the reader that opens a chat, over any file: what the list
// shows of a transcript (its id, title, time, the newest message's preview, its category and
// hub marks, or that it cannot be read) is what opening the chat finds.
//
// Where they may differ, by design:
//  - A long transcript is listed from its two ends: the front matter and the last section. The
//    sections before the last are not read, so a file whose earlier part does not read as a
//    transcript on its own (a broken section, or one whose fence takes in the last heading) can
//    be listed while opening it fails or finds other messages; and the last section counts as
//    the newest even when an earlier one carries a later time (the writer never leaves that).
//  - The time read from the first bytes (for ordering the first page) is the front matter's; a
//    transcript that cannot be read is listed by its file's time instead.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "fuzz_util.hpp"
#include "markdown_chat/chat_listing.hpp"
#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/transcript_layout.hpp"
#include "quorvel/utf8.hpp"

namespace mc = quorvel::markdown_chat;
namespace fz = quorvel::fuzz;

namespace {

// The listing's read sizes (chat_summaries.cpp).
constexpr std::size_t kStartBytes = 2048;
constexpr std::size_t kTailBytes = 4096;

// What the reader that opens a chat makes of a file's bytes.
quorvel::Result<mc::Conversation> open_chat(std::string_view bytes) {
  auto text = mc::transcript_text_from_bytes(bytes);
  if (!text) return quorvel::make_error("stream did not contain valid UTF-8");
  return mc::parse_conversation_md(*text);
}

// What the list should show of a front matter and a newest message (none: no message), or none
// when it gives no summary.
std::optional<mc::ChatSummary> expected_summary(const mc::ChatFrontmatter& fm,
                                                std::optional<std::string_view> newest) {
  if (fm.chat_id.empty()) return std::nullopt;
  mc::ChatSummary s;
  s.id = fm.chat_id;
  s.title = fm.title;
  auto updated = mc::parse_iso_timestamp_ms(fm.updated_at);
  s.updated_at = updated.ok() ? updated.value() : 0;
  if (newest) {
    const std::string_view trimmed = quorvel::utf8::trim_white_space(*newest);
    s.preview = std::string(quorvel::utf8::first_code_points(trimmed, 72));
    if (s.preview.size() < trimmed.size()) s.preview += "\xE2\x80\xA6";
  }
  if (fm.category_path && !fm.category_path->empty()) s.category_path = fm.category_path;
  s.category_path_manual = fm.category_path_manual.value_or(false);
  if (fm.category_auto_at_user_turns && *fm.category_auto_at_user_turns > 0)
    s.category_auto_at_user_turns = fm.category_auto_at_user_turns;
  s.schedule_hub = fm.schedule_hub.value_or(false);
  return s;
}

std::optional<mc::ChatSummary> expected_summary(const quorvel::Result<mc::Conversation>& conv) {
  if (!conv.ok()) return std::nullopt;
  const auto& messages = conv->messages;
  return expected_summary(conv->frontmatter, messages.empty() ? std::nullopt
                                                              : std::optional<std::string_view>(messages.back().content));
}

std::string describe(const std::optional<mc::ChatSummary>& s) {
  if (!s) return "(cannot be read)";
  return mc::chat_summary_to_json(*s).dump();
}

// The two ends agree with the whole file, or differ only as the header allows. `bytes` is the
// whole file, `tail_at` where the tail begins in it.
void check_ends(std::string_view bytes, const quorvel::Result<mc::Conversation>& whole, const mc::TranscriptEndsHead& ends,
                std::size_t tail_at) {
  const std::size_t heading = tail_at + ends.newest_heading;
  const auto before = open_chat(bytes.substr(0, heading));
  if (!before.ok()) return;  // the part the ends do not read is not a transcript on its own
  if (!whole.ok()) fz::fail("listed from its ends, but the chat does not open: " + whole.error_message());
  if (!(whole->frontmatter == ends.frontmatter)) fz::fail("the ends read another front matter");
  // The whole holds the sections before the last one, and the last one.
  std::vector<mc::ChatMessage> rest = whole->messages;
  for (const auto& m : before->messages) {
    const auto it = std::find(rest.begin(), rest.end(), m);
    if (it == rest.end()) fz::fail("the whole file lost a section that the part before the last holds");
    rest.erase(it);
  }
  const std::string_view newest = ends.newest_content.value_or("");
  if (rest.size() != 1 || rest.front().content != newest)
    fz::fail("the ends' last section is not the whole file's last section (" + std::to_string(rest.size()) +
             " left)\nends: " + std::string(newest));
  const bool newest_last = std::all_of(before->messages.begin(), before->messages.end(),
                                       [&](const mc::ChatMessage& m) { return m.timestamp <= rest.front().timestamp; });
  if (newest_last && whole->messages.back().content != newest)
    fz::fail("the ends' newest message is not the chat's newest: " + whole->messages.back().content);
}

// The listing's own reads of a long file: the start in steps until it holds the front matter's
// closing line, then tails that grow until one settles the summary. The first that settles,
// with where its tail begins.
struct EndsRead {
  std::optional<quorvel::Result<mc::TranscriptEndsHead>> head;
  std::size_t tail_at = 0;
};
EndsRead listing_ends(std::string_view bytes) {
  const std::size_t size = bytes.size();
  if (size <= kStartBytes + kTailBytes) return {};
  std::size_t start_len = 0, close = std::string_view::npos;
  while (start_len < size && close == std::string_view::npos) {
    start_len = std::min(size, start_len + kStartBytes);
    close = mc::frontmatter_close_position(bytes.substr(0, start_len));
  }
  if (close == std::string_view::npos) return {};
  const std::string_view start = bytes.substr(0, start_len);
  const std::size_t body = close + (start.compare(close + 4, 1, "\n") == 0 ? 5 : 6);
  for (std::size_t tail_bytes = kTailBytes; body + tail_bytes < size; tail_bytes *= 8) {
    const std::size_t tail_at = size - tail_bytes;
    if (auto head = mc::transcript_head_from_ends(start, bytes.substr(tail_at))) return {std::move(head), tail_at};
  }
  return {};
}

int transcript_file() {
  static const int fd = ::memfd_create("conversation.md", MFD_CLOEXEC);
  if (fd < 0) fz::fail("memfd_create failed");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fz::as_text(data, size);
  const auto whole = open_chat(bytes);

  // The head reader (the list's reader of a whole file) against the full reader.
  if (auto text = mc::transcript_text_from_bytes(bytes)) {
    auto head = mc::parse_transcript_head(*text);
    if (head.ok() != whole.ok()) fz::fail("the head reader and the full reader disagree on whether the file reads");
    if (!head.ok() && head.error_message() != whole.error_message())
      fz::fail("different failures: " + head.error_message() + " / " + whole.error_message());
    if (head.ok()) {
      if (!(head->frontmatter == whole->frontmatter)) fz::fail("the head reader read another front matter");
      const auto& messages = whole->messages;
      if (head->newest_content.has_value() != !messages.empty() ||
          (head->newest_content && *head->newest_content != messages.back().content))
        fz::fail("the head reader's newest message is not the chat's newest");
    }
  }

  // The two ends of the file cut anywhere after the front matter, as a long file's are read.
  const std::size_t close = mc::frontmatter_close_position(bytes);
  if (close != std::string_view::npos && bytes.starts_with("---\n") && close + 5 <= size) {
    const std::string_view start = bytes.substr(0, close + 5);
    const std::size_t body = close + 5;
    for (std::size_t cut : {body, body + (size - body) / 2, size > 64 ? size - 64 : body, size > 512 ? size - 512 : body}) {
      cut = std::max(cut, body);
      if (cut >= size) continue;
      auto ends = mc::transcript_head_from_ends(start, bytes.substr(cut));
      if (ends && ends->ok()) check_ends(bytes, whole, ends->value(), cut);
    }
  }

  // The list's entry for the file in a chat folder, as the walk hands it over.
  const int fd = transcript_file();
  if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
    fz::fail("could not write the transcript");
  auto listed = mc::listing::listed_of(fd, "/chats", "chat--a1b2c3", static_cast<std::int64_t>(size));
  std::optional<mc::ChatSummary> shown;
  if (!listed->summary.problem) shown = listed->summary;
  std::optional<mc::ChatSummary> expected;
  const EndsRead ends = listing_ends(bytes);
  if (ends.head) {
    if (ends.head->ok()) {
      check_ends(bytes, whole, ends.head->value(), ends.tail_at);
      expected = expected_summary(ends.head->value().frontmatter, ends.head->value().newest_content);
    }
  } else {
    expected = expected_summary(whole);
  }
  if (shown != expected) fz::fail("listed " + describe(shown) + "\nexpected " + describe(expected));
  if (listed->summary.problem && listed->summary.problem->empty()) fz::fail("a problem without a reason");

  // The time the first page orders by is the listed time.
  if (auto time = mc::listing::updated_at_from_start(fd); time && shown && *time != shown->updated_at)
    fz::fail("the first bytes' time " + std::to_string(*time) + " is not the listed " +
             std::to_string(shown->updated_at));
  return 0;
}
