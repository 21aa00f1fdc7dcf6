// Chat summaries and the chat list.
#include <algorithm>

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

}  // namespace

std::optional<ChatSummary> build_chat_summary(std::string_view conversation_md) {
  auto conv = parse_conversation_md(conversation_md);
  if (!conv.ok()) return std::nullopt;
  const ChatFrontmatter& fm = conv->frontmatter;
  if (fm.chat_id.empty()) return std::nullopt;
  ChatSummary s;
  s.id = fm.chat_id;
  s.title = fm.title;
  auto updated = parse_iso_timestamp_ms(fm.updated_at);
  s.updated_at = updated.ok() ? updated.value() : 0;
  if (!conv->messages.empty()) {
    const ChatMessage* newest = &conv->messages.front();
    for (const auto& m : conv->messages)
      if (m.timestamp >= newest->timestamp) newest = &m;
    const std::string_view trimmed = utf8::trim_white_space(newest->content);
    if (utf8::count_code_points(trimmed) <= kPreviewCodePoints) {
      s.preview = std::string(trimmed);
    } else {
      s.preview = std::string(utf8::first_code_points(trimmed, kPreviewCodePoints)) + "\xE2\x80\xA6";
    }
  }
  if (fm.category_path && !fm.category_path->empty()) s.category_path = fm.category_path;
  s.category_path_manual = fm.category_path_manual.value_or(false);
  if (fm.category_auto_at_user_turns && *fm.category_auto_at_user_turns > 0)
    s.category_auto_at_user_turns = fm.category_auto_at_user_turns;
  s.schedule_hub = fm.schedule_hub.value_or(false);
  return s;
}

Result<std::vector<ChatSummary>> desktop_list_chat_summaries(const StoreContext& ctx) {
  auto root = desktop_get_chat_root(ctx);
  if (!root.ok()) return root.error();
  if (!root.value()) return std::vector<ChatSummary>{};
  const fs::path chats = resolve_chats_dir(*root.value());

  // The walk finishes before any repair is written, so a failing walk changes nothing.
  std::vector<Listed> listed;
  auto walked = walk_chat_folders(chats, [&](const fs::path& parent, std::string_view name, int fd) {
    if (fd < 0) return WalkStep::kContinue;
    const fs::path folder = parent / name;
    auto text = read_fd_whole(fd, folder);
    if (!text.ok() || !utf8::is_valid(text.value())) return WalkStep::kContinue;
    auto summary = build_chat_summary(text.value());
    if (!summary) return WalkStep::kContinue;
    auto wanted = title_wanted_by_folder(folder, *summary);
    listed.push_back(Listed{folder, std::move(*summary), std::move(wanted)});
    return WalkStep::kContinue;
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
