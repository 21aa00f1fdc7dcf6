#include "markdown_chat/transcript_guard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/store_util.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/atomic_file.hpp"

namespace quorvel::markdown_chat::store {
namespace fs = std::filesystem;
namespace {

constexpr int kSettleStepMs = 20;
constexpr int kSettleReads = 25;       // at most about half a second of waiting
constexpr std::int64_t kQuietMs = 2000;  // a file untouched this long is not being written

void settle_pause(const StoreContext& ctx) {
  if (ctx.settle_sleep) {
    ctx.settle_sleep(kSettleStepMs);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleStepMs));
}

// The whole content of an open file, read from its start.
Result<std::string> read_all_at(int fd, const fs::path& path) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error_text(path, errno));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

bool quiet_for_a_while(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t age_ms = (static_cast<std::int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1000 +
                              (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
  return age_ms >= kQuietMs;
}

Result<LaidOutTranscript> read_bytes(std::string_view bytes) {
  auto text = transcript_text_from_bytes(bytes);
  if (!text) return make_error("stream did not contain valid UTF-8");
  return parse_transcript_layout(*text);
}

// Reads `fd` until it settles (see the header); `known` is what this process last wrote. A file
// nobody has touched for a while counts as it is (a broken hand edit then fails to read at once).
// When the waits run out, the last read that looked whole counts, else the last read.
Result<std::string> settle(const StoreContext& ctx, int fd, const fs::path& path, const std::string* known) {
  std::optional<std::string> previous;
  std::optional<std::string> last_whole;
  for (int i = 0;; ++i) {
    auto bytes = read_all_at(fd, path);
    if (!bytes.ok()) return bytes;
    if (known && bytes.value() == *known) return bytes;
    if (quiet_for_a_while(fd)) return bytes;
    auto read = read_bytes(bytes.value());
    const bool whole = read.ok() && !read->layout.looks_cut;
    if (whole && previous && *previous == bytes.value()) return bytes;
    if (whole) last_whole = bytes.value();
    if (i + 1 >= kSettleReads) return last_whole ? Result<std::string>(std::move(*last_whole)) : bytes;
    previous = std::move(bytes.value());
    settle_pause(ctx);
  }
}

std::string kept_copy_name(const StoreContext& ctx, const LockedChatFolder& folder) {
  std::string stamp = format_iso_timestamp_ms(now_ms(ctx));
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  const std::string base = std::string(kKeptCopyPrefix) + stamp;
  std::string name = base + ".md";
  for (int n = 2; folder.has_file(name); ++n) name = base + "-" + std::to_string(n) + ".md";
  return name;
}

void tell(const StoreContext& ctx, std::string text) {
  if (ctx.notices) ctx.notices->push_back(std::move(text));
}

// Keeps `bytes` beside the transcript and says why; a failure to keep it is said too.
void keep_copy(const StoreContext& ctx, LockedChatFolder& folder, std::string_view bytes, std::string_view why) {
  const std::string name = kept_copy_name(ctx, folder);
  const fs::path where = folder.path() / name;
  if (auto st = folder.replace_file(name, bytes); !st) {
    tell(ctx, "Quorvel could not keep a copy of this chat's earlier file (" + std::string(why) +
                  "): " + st.error().message);
    return;
  }
  tell(ctx, "Quorvel kept this chat's earlier file as \"" + path_to_text(where) + "\" because " +
                std::string(why) + ". Open it to compare.");
}

// Messages of `known` that `now` does not hold with the same content.
std::size_t missing_messages(const Conversation& known, const Conversation& now) {
  std::size_t missing = 0;
  for (const auto& m : known.messages) {
    const bool held = std::any_of(now.messages.begin(), now.messages.end(),
                                  [&](const ChatMessage& n) { return n.id == m.id && n.content == m.content; });
    if (!held) ++missing;
  }
  return missing;
}

bool same_file(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return true;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

bool is_kept_copy_name(std::string_view name) {
  return name.starts_with(kKeptCopyPrefix) && name.ends_with(".md");
}

Result<HeldTranscript> read_settled_transcript(const StoreContext& ctx, const LockedChatFolder& folder,
                                               std::string_view chat_id) {
  const fs::path path = folder.path() / "conversation.md";
  HeldTranscript held;
  held.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!held.fd) return make_error(os_error_text(path, errno));
  const auto known = ctx.transcripts ? ctx.transcripts->get(chat_id) : std::nullopt;
  auto bytes = settle(ctx, held.fd.get(), path, known ? &*known : nullptr);
  if (!bytes.ok()) return bytes.error();
  auto read = read_bytes(bytes.value());
  if (!read.ok()) return read.error();
  held.bytes = std::move(bytes.value());
  held.read = std::move(read.value());
  return held;
}

Status write_guarded(const StoreContext& ctx, LockedChatFolder& folder, HeldTranscript& held,
                     std::string_view chat_id, const Conversation& after, const PutInPlace& put_in_place) {
  auto rendered = render_keeping_hand_edits(held.read.conversation, held.read.layout, after);

  // What this process wrote last, when another program has since written an older copy over it.
  if (ctx.transcripts) {
    if (auto known = ctx.transcripts->get(chat_id); known && *known != held.bytes) {
      auto was = read_bytes(*known);
      if (was.ok()) {
        if (const std::size_t n = missing_messages(was->conversation, held.read.conversation); n > 0)
          keep_copy(ctx, folder, *known,
                    std::to_string(n) + (n == 1 ? " message" : " messages") +
                        " Quorvel had saved were missing from conversation.md (another program wrote it)");
      }
    }
  }
  if (!rendered.dropped.empty()) {
    std::string what;
    for (const auto& d : rendered.dropped) what += (what.empty() ? "" : "; ") + d;
    keep_copy(ctx, folder, held.bytes, "the new file could not hold these hand edits: " + what);
  }

  // Replaced by name since the read (an editor's save as a new file): keep what is there now.
  const fs::path path = folder.path() / "conversation.md";
  if (!same_file(held.fd.get(), path)) {
    UniqueFd now_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (now_fd) {
      auto now_bytes = settle(ctx, now_fd.get(), path, nullptr);
      if (now_bytes.ok() && now_bytes.value() != held.bytes && now_bytes.value() != rendered.text)
        keep_copy(ctx, folder, now_bytes.value(), "another program saved conversation.md while Quorvel was saving it");
    }
  }

  if (auto st = put_in_place(rendered.text); !st) return st;
  if (ctx.transcripts) ctx.transcripts->remember(chat_id, rendered.text);

  // Written in place into the file that was just replaced (truncated and written again).
  auto after_bytes = read_all_at(held.fd.get(), path);
  if (after_bytes.ok() && after_bytes.value() != held.bytes) {
    // Until it reads whole: a file the other program has only just truncated is still to come.
    auto settled = settle(ctx, held.fd.get(), path, nullptr);
    if (settled.ok() && settled.value() != rendered.text && !settled.value().empty())
      keep_copy(ctx, folder, settled.value(), "another program wrote conversation.md while Quorvel was saving it");
  }
  return {};
}

}  // namespace quorvel::markdown_chat::store

namespace quorvel::markdown_chat {

std::optional<std::string> TranscriptMemory::get(std::string_view chat_id_any_case) const {
  const std::string chat_id = text::ascii_lower(chat_id_any_case);
  std::lock_guard lock(mutex_);
  for (const auto& [id, text] : recent_)
    if (id == chat_id) return text;
  return std::nullopt;
}

void TranscriptMemory::remember(std::string_view chat_id_any_case, std::string text) {
  const std::string chat_id = text::ascii_lower(chat_id_any_case);
  std::lock_guard lock(mutex_);
  std::erase_if(recent_, [&](const auto& entry) { return entry.first == chat_id; });
  recent_.emplace_front(std::string(chat_id), std::move(text));
  std::size_t bytes = 0;
  std::size_t kept = 0;
  for (auto it = recent_.begin(); it != recent_.end(); ++it) {
    bytes += it->second.size();
    if (++kept > kKeptChats || (kept > 1 && bytes > kKeptBytes)) {
      recent_.erase(it, recent_.end());
      break;
    }
  }
}

}  // namespace quorvel::markdown_chat
