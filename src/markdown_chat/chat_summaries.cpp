// Chat summaries and the chat list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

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

// The summary of one chat folder's transcript. A long transcript is read at its two ends
// only (the front matter, then a tail that grows until it holds the last message); a short
// one, or one whose ends do not settle it, is read whole.
std::optional<ChatSummary> summary_of_transcript(int fd, const fs::path& folder) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(kStartBytes + kTailBytes)) {
    const auto size = static_cast<std::size_t>(st.st_size);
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
  }
  auto text = read_fd_whole(fd, folder);
  if (!text.ok() || !utf8::is_valid(text.value())) return std::nullopt;
  return build_chat_summary(text.value());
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

std::optional<Listed> listed_of(int fd, const fs::path& folder) {
  auto summary = summary_of_transcript(fd, folder);
  if (!summary) return std::nullopt;
  auto wanted = title_wanted_by_folder(folder, *summary);
  return Listed{folder, std::move(*summary), std::move(wanted)};
}

// Transcripts found by the walk and not yet read, each with its own descriptor.
class PendingTranscripts {
 public:
  ~PendingTranscripts() {
    for (auto& item : items_) ::close(item.fd);
  }

  // Keeps a descriptor of its own for the transcript; false when none could be made.
  bool add(fs::path folder, int fd) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    items_.push_back(Item{std::move(folder), own});
    return true;
  }
  std::size_t size() const { return items_.size(); }

  // Reads every pending transcript (on several threads when there are enough of them) and
  // appends the summaries to `out` in the order the walk found them.
  void read_into(std::vector<Listed>& out) {
    std::vector<std::optional<Listed>> done(items_.size());
    const auto read_one = [&](std::size_t i) { done[i] = listed_of(items_[i].fd, items_[i].folder); };
    const std::size_t workers = std::min<std::size_t>(worker_count(), items_.size() / kPerWorker);
    if (workers <= 1) {
      for (std::size_t i = 0; i < items_.size(); ++i) read_one(i);
    } else {
      std::atomic<std::size_t> next{0};
      std::mutex failure_lock;
      std::exception_ptr failure;  // the first exception of any thread, raised here after the join
      const auto work = [&] {
        try {
          for (std::size_t i = next++; i < items_.size(); i = next++) read_one(i);
        } catch (...) {
          const std::lock_guard lock(failure_lock);
          if (!failure) failure = std::current_exception();
          next = items_.size();
        }
      };
      {
        std::vector<std::jthread> threads;
        threads.reserve(workers - 1);
        try {
          for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
        } catch (const std::system_error&) {
          // No more threads to be had: those started and this one share the rest.
        }
        work();
      }
      if (failure) std::rethrow_exception(failure);
    }
    for (auto& item : items_) ::close(item.fd);
    items_.clear();
    for (auto& item : done) {
      if (item) out.push_back(std::move(*item));
    }
  }

  static constexpr std::size_t kBatch = 512;  // descriptors held at once

 private:
  static constexpr std::size_t kPerWorker = 32;  // fewer transcripts per thread are not worth one
  static std::size_t worker_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, 8);
  }

  struct Item {
    fs::path folder;
    int fd;
  };
  std::vector<Item> items_;
};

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
  // Transcripts are read in batches, in parallel, and listed in the walk's order.
  std::vector<Listed> listed;
  PendingTranscripts pending;
  auto walked = walk_chat_folders(chats, [&](const fs::path& parent, std::string_view name, int fd) {
    if (fd < 0) return WalkStep::kContinue;
    fs::path folder = parent / name;
    if (!pending.add(folder, fd)) {
      // No descriptor to spare: read this one now, after those found before it.
      pending.read_into(listed);
      if (auto item = listed_of(fd, folder)) listed.push_back(std::move(*item));
      return WalkStep::kContinue;
    }
    if (pending.size() >= PendingTranscripts::kBatch) pending.read_into(listed);
    return WalkStep::kContinue;
  });
  if (!walked.ok()) return walked.error();
  pending.read_into(listed);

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
