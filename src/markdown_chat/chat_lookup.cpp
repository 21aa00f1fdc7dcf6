// Finding chat folders below the chats folder. There is no index: each lookup walks
// the folders again. To keep the walk cheap on large stores, a chat folder whose
// front matter cannot mention the id (checked on the raw bytes) is passed over
// without reading the rest of its transcript; a folder that may match is read and
// parsed whole, exactly as the plain rule asks, so the result is the same.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/transcript_layout.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace {

// Reads the start of the transcript up to its closing front-matter line.
// Returns none when the file ends first (such a file does not parse).
std::optional<std::string> read_frontmatter_prefix(int fd) {
  std::string buf;
  char chunk[1024];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    buf.append(chunk, static_cast<std::size_t>(n));
    offset += n;
    const std::size_t close = frontmatter_close_position(buf);
    if (close != std::string_view::npos) {
      buf.resize(close);
      return buf;
    }
  }
}

// False only when the front matter cannot hold `key` (lower-case) as its chatId:
// a YAML scalar equal to the id is spelled out in the raw text unless escapes are used.
bool frontmatter_may_hold(std::string& frontmatter, std::string_view key) {
  if (frontmatter.find('\\') != std::string::npos) return true;
  for (auto& c : frontmatter)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return frontmatter.find(key) != std::string::npos;
}

bool folder_name_matches(std::string_view raw, std::string_view key) {
  const std::string name = text::ascii_lower(utf8::is_valid(raw) ? raw : std::string_view());
  return name == key || text::ends_with(name, "--" + std::string(key));
}

}  // namespace

std::filesystem::path resolve_chats_dir(const std::filesystem::path& root) {
  std::error_code ec;
  if (std::filesystem::is_directory(root / "chats", ec)) return root / "chats";
  return root / "conversations";
}

Result<std::optional<std::filesystem::path>> find_chat_folder_by_frontmatter_id(
    const std::filesystem::path& chats_dir, std::string_view chat_id) {
  if (auto st = validate_chat_id(chat_id); !st) return st.error();
  const std::string key = text::ascii_lower(chat_id);
  std::optional<std::filesystem::path> found;
  auto st = walk_chat_folders(chats_dir, [&](const std::filesystem::path& parent, std::string_view name, int fd) {
    if (fd < 0) return WalkStep::kContinue;
    char bom[2] = {};
    const bool utf16 = ::pread(fd, bom, 2, 0) == 2 && ((bom[0] == '\xFF' && bom[1] == '\xFE') ||
                                                       (bom[0] == '\xFE' && bom[1] == '\xFF'));
    if (!utf16) {
      auto prefix = read_frontmatter_prefix(fd);
      if (!prefix || !frontmatter_may_hold(*prefix, key)) return WalkStep::kContinue;
    }
    const std::filesystem::path folder = parent / name;
    auto whole = read_fd_whole(fd, folder);
    if (!whole.ok()) return WalkStep::kContinue;
    auto text = transcript_text_from_bytes(whole.value());
    if (!text) return WalkStep::kContinue;
    auto conv = parse_conversation_md(*text);
    if (!conv.ok() || text::ascii_lower(conv->frontmatter.chat_id) != key) return WalkStep::kContinue;
    found = folder;
    return WalkStep::kStop;
  });
  if (!st.ok()) return st.error();
  return found;
}

Result<std::optional<std::filesystem::path>> find_chat_folder_by_suffix(const std::filesystem::path& chats_dir,
                                                                        std::string_view key) {
  std::optional<std::filesystem::path> found;
  auto st = walk_chat_folders(chats_dir, [&](const std::filesystem::path& parent, std::string_view name, int) {
    if (!folder_name_matches(name, key)) return WalkStep::kContinue;
    found = parent / name;
    return WalkStep::kStop;
  });
  if (!st.ok()) return st.error();
  return found;
}

Result<std::optional<std::filesystem::path>> find_chat_folder(const std::filesystem::path& chats_dir,
                                                              std::string_view chat_id) {
  auto by_id = find_chat_folder_by_frontmatter_id(chats_dir, chat_id);
  if (!by_id.ok() || by_id.value()) return by_id;
  if (auto st = validate_chat_id(chat_id); !st) return st.error();
  return find_chat_folder_by_suffix(chats_dir, text::ascii_lower(chat_id));
}

Result<std::optional<std::filesystem::path>> locate_chat(const std::filesystem::path& root,
                                                         std::string_view chat_id) {
  auto folder = find_chat_folder(resolve_chats_dir(root), chat_id);
  if (!folder.ok()) return folder;
  if (!folder.value()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(*folder.value() / "conversation.md");
}

Status collect_conversation_folders(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out) {
  return walk_chat_folders(dir, [&](const std::filesystem::path& parent, std::string_view name, int) {
    out.push_back(parent / name);
    return WalkStep::kContinue;
  });
}

namespace {

// True when `p` lies strictly below `base`, comparing components.
bool lies_below(const std::filesystem::path& p, const std::filesystem::path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *bi) return false;
  }
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) return true;
  return false;
}

}  // namespace

void prune_empty_category_folders(const std::filesystem::path& start, const std::filesystem::path& chats_dir) {
  std::filesystem::path current = start;
  for (;;) {
    if (current == chats_dir || !lies_below(current, chats_dir)) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(current, ec);
    const bool empty = ec || it == std::filesystem::directory_iterator();
    if (!empty) return;
    const std::filesystem::path parent = current.parent_path();
    if (parent.empty() || parent == current) return;
    if (::rmdir(current.c_str()) != 0) return;
    current = parent;
  }
}

bool is_same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a == b) return true;
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  if (ea || eb) return false;
  return ca == cb;
}

}  // namespace quorvel::markdown_chat
