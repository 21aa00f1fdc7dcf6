// Chat summaries and the chat list.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "markdown_chat/chat_files.hpp"
#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kPreviewCodePoints = 72;

// The title a folder name asks for, or none when the folder agrees with the chat.
// A folder whose name no slug can produce (a space, an underscore, a non-ASCII letter)
// is satisfied once the title reads as the folder asks, so the repair runs only once.
std::optional<std::string> title_wanted_by_folder(const fs::path& folder, const ChatSummary& summary) {
  if (!validate_chat_id(summary.id)) return std::nullopt;
  const auto stem = folder_stem_for_chat(folder.filename().string(), summary.id);
  if (!stem) return std::nullopt;
  if (text::ascii_lower(chat_slug(summary.title)) == *stem) return std::nullopt;
  std::string title = title_from_stem(*stem);
  if (title == summary.title) return std::nullopt;
  return title;
}

struct Listed {
  fs::path folder;
  ChatSummary summary;
  std::optional<std::string> wanted_title;
};

std::optional<ChatSummary> summary_of_head(const Result<TranscriptHead>& head);

std::optional<ChatSummary> summary_of_text(std::string_view text) {
  if (!utf8::is_valid(text)) return std::nullopt;
  return summary_of_head(parse_transcript_head(text));
}

// Reads up to `want` bytes at `offset` (fewer at the end of the file); none on a read error.
std::optional<std::string> read_at(int fd, off_t offset, std::size_t want) {
  std::string out(want, '\0');
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd, out.data() + done, want - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

constexpr std::size_t kStartBytes = 2048;  // front matters are a few hundred bytes
constexpr std::size_t kTailBytes = 4096;   // the first try at the last message

// The summary of one chat folder's transcript of `size` bytes (as the walk found it). A long
// transcript is read at its two ends only (the front matter, then a tail that grows until it
// holds the last message); a short one, or one whose ends do not settle it, is read whole.
std::optional<ChatSummary> summary_of_transcript(int fd, const fs::path& folder, std::int64_t size_found) {
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(size_found, 0));
  if (size > kStartBytes + kTailBytes) {
    std::string start;
    std::size_t body = std::string_view::npos;
    while (start.size() < size) {
      auto more = read_at(fd, static_cast<off_t>(start.size()), kStartBytes);
      if (!more || more->empty()) return std::nullopt;
      start += *more;
      const std::size_t close = frontmatter_close_position(start);
      if (close != std::string_view::npos) {
        body = close + (start.compare(close + 4, 1, "\n") == 0 ? 5 : 6);
        break;
      }
    }
    for (std::size_t tail_bytes = kTailBytes; body != std::string_view::npos && body + tail_bytes < size;
         tail_bytes *= 8) {
      auto tail = read_at(fd, static_cast<off_t>(size - tail_bytes), tail_bytes);
      if (!tail) return std::nullopt;
      if (auto head = transcript_head_from_ends(start, *tail)) return summary_of_head(*head);
    }
  } else {
    // One read a byte longer than the file: a short read is the whole file.
    auto text = read_at(fd, 0, size + 1);
    if (!text) return std::nullopt;
    if (text->size() <= size) return summary_of_text(*text);
  }
  auto text = read_fd_whole(fd, folder);
  if (!text.ok()) return std::nullopt;
  return summary_of_text(text.value());
}

std::optional<ChatSummary> summary_of_head(const Result<TranscriptHead>& head) {
  if (!head.ok()) return std::nullopt;
  const ChatFrontmatter& fm = head->frontmatter;
  if (fm.chat_id.empty()) return std::nullopt;
  ChatSummary s;
  s.id = fm.chat_id;
  s.title = fm.title;
  auto updated = parse_iso_timestamp_ms(fm.updated_at);
  s.updated_at = updated.ok() ? updated.value() : 0;
  if (head->newest_content) {
    const std::string_view trimmed = utf8::trim_white_space(*head->newest_content);
    // The first 72 code points, counted no further than that (a reply can be long).
    const std::string_view start = utf8::first_code_points(trimmed, kPreviewCodePoints);
    s.preview = start.size() == trimmed.size() ? std::string(trimmed) : std::string(start) + "\xE2\x80\xA6";
  }
  if (fm.category_path && !fm.category_path->empty()) s.category_path = fm.category_path;
  s.category_path_manual = fm.category_path_manual.value_or(false);
  if (fm.category_auto_at_user_turns && *fm.category_auto_at_user_turns > 0)
    s.category_auto_at_user_turns = fm.category_auto_at_user_turns;
  s.schedule_hub = fm.schedule_hub.value_or(false);
  return s;
}

std::optional<Listed> listed_of(int fd, const fs::path& folder, std::int64_t size) {
  auto summary = summary_of_transcript(fd, folder, size);
  if (!summary) return std::nullopt;
  auto wanted = title_wanted_by_folder(folder, *summary);
  return Listed{folder, std::move(*summary), std::move(wanted)};
}

}  // namespace

std::optional<ChatSummary> build_chat_summary(std::string_view conversation_md) {
  return summary_of_head(parse_transcript_head(conversation_md));
}

Result<std::vector<ChatSummary>> desktop_list_chat_summaries(const StoreContext& ctx) {
  auto root = desktop_get_chat_root(ctx);
  if (!root.ok()) return root.error();
  if (!root.value()) return std::vector<ChatSummary>{};
  const fs::path chats = resolve_chats_dir(*root.value());

  // The walk finishes before any repair is written, so a failing walk changes nothing.
  // Transcripts are read several at once and listed in the walk's order.
  std::vector<Listed> listed;
  auto walked = read_chat_folders_in_parallel(chats, [&](const fs::path& parent, std::string_view name, int fd,
                                                         std::int64_t size) {
    FoundChatFolder found;
    if (fd < 0) return found;
    if (auto item = listed_of(fd, parent / name, size))
      found = [&listed, item = std::move(*item)]() mutable { listed.push_back(std::move(item)); };
    return found;
  });
  if (!walked.ok()) return walked.error();

  const std::int64_t now = store::now_ms(ctx);
  std::vector<ChatSummary> out;
  out.reserve(listed.size());
  for (auto& item : listed) {
    if (item.wanted_title) {
      // The folder was renamed outside the application: its name now names the chat.
      const fs::path transcript = item.folder / "conversation.md";
      auto conv = store::read_conversation(transcript);
      if (conv.ok()) {
        conv->frontmatter.title = *item.wanted_title;
        conv->frontmatter.updated_at = format_iso_timestamp_ms(now);
        if (store::write_conversation(transcript, conv.value()).ok()) {
          item.summary.title = *item.wanted_title;
          auto back = parse_iso_timestamp_ms(conv->frontmatter.updated_at);
          item.summary.updated_at = back.ok() ? back.value() : 0;
        }
      }
    }
    out.push_back(std::move(item.summary));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ChatSummary& a, const ChatSummary& b) { return a.updated_at > b.updated_at; });
  return out;
}

Json chat_message_to_json(const ChatMessage& m) {
  return Json{{"id", m.id}, {"role", m.role}, {"content", m.content}, {"timestamp", m.timestamp}};
}

Json chat_messages_to_json(const std::vector<ChatMessage>& messages) {
  Json out = Json::array();
  for (const auto& m : messages) out.push_back(chat_message_to_json(m));
  return out;
}

Json chat_summary_to_json(const ChatSummary& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["title"] = s.title;
  out["updatedAt"] = s.updated_at;
  out["preview"] = s.preview;
  out["expiresAt"] = s.expires_at ? Json(*s.expires_at) : Json(nullptr);
  if (s.category_path && !s.category_path->empty()) out["categoryPath"] = *s.category_path;
  if (s.category_path_manual) out["categoryPathManual"] = true;
  if (s.category_auto_at_user_turns && *s.category_auto_at_user_turns > 0)
    out["categoryAutoAtUserTurns"] = *s.category_auto_at_user_turns;
  if (s.schedule_hub) out["scheduleHub"] = true;
  return out;
}

Json chat_summaries_to_json(const std::vector<ChatSummary>& summaries) {
  Json out = Json::array();
  for (const auto& s : summaries) out.push_back(chat_summary_to_json(s));
  return out;
}

}  // namespace quorvel::markdown_chat
