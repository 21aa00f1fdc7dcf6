// Copying an older chat data root into a new one.
//
// Chats are merged by chat id, not by folder name: a chat that is in both roots stays one chat
// in one folder (a chat renamed or moved to another category in one of them has another folder
// name there). The newer transcript wins; when the other holds a message the winner lacks, it
// is kept beside the winner as "conversation-older-copy.md" (numbered when that name is taken),
// a file the user can open and that the store itself never reads. Skills and other files are
// copied where the new root has no file of that name.
#include <sys/stat.h>

#include <map>
#include <set>

#include "markdown_chat/chat_folder_lock.hpp"
#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/atomic_file.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;
namespace {

constexpr const char* kInsideOldRoot = "the new data folder cannot be inside the old one";

bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status create_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return make_error(p.string() + ": " + ec.message());
  return {};
}

bool lies_below(const fs::path& inner, const fs::path& outer) {
  auto rel = inner.lexically_relative(outer);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// A chat folder's transcript as text and as read; `conversation` is none when it does not read.
struct ChatCopy {
  fs::path folder;
  std::string text;
  std::optional<Conversation> conversation;

  std::string key() const {
    return conversation && !conversation->frontmatter.chat_id.empty() ? text::ascii_lower(conversation->frontmatter.chat_id)
                                                                      : std::string();
  }
  std::int64_t updated_at() const {
    if (!conversation) return 0;
    auto ms = parse_iso_timestamp_ms(conversation->frontmatter.updated_at);
    return ms.ok() ? ms.value() : 0;
  }
};

ChatCopy read_chat(const fs::path& folder) {
  ChatCopy chat{folder, {}, std::nullopt};
  auto text = store::read_utf8_file(folder / "conversation.md");
  if (!text.ok()) return chat;
  chat.text = std::move(text.value());
  auto conv = parse_conversation_md(chat.text);
  if (conv.ok()) chat.conversation = std::move(conv.value());
  return chat;
}

// True when `loser` holds a message (by id and content) that `winner` lacks, or cannot be read.
bool holds_more(const ChatCopy& loser, const ChatCopy& winner) {
  if (!loser.conversation || !winner.conversation) return loser.text != winner.text;
  std::set<std::pair<std::string, std::string>> kept;
  for (const auto& m : winner.conversation->messages) kept.emplace(m.id, m.content);
  for (const auto& m : loser.conversation->messages)
    if (!kept.contains({m.id, m.content})) return true;
  return false;
}

// Writes `text` into `folder` as "conversation-older-copy.md", or the first free numbered name,
// unless a copy there holds it already (migrating twice keeps one copy).
Status keep_older_copy(const fs::path& folder, std::string_view text) {
  fs::path target = folder / "conversation-older-copy.md";
  for (int n = 2; store::entry_exists(target); ++n) {
    if (auto held = read_whole_file(target); held.ok() && held.value() == text) return {};
    target = folder / ("conversation-older-copy-" + std::to_string(n) + ".md");
  }
  return write_file_atomically(target, text);
}

// Copies the plain files of `from` that `to` lacks (`replace`: every one), never the transcript.
Status copy_chat_files(const fs::path& from, const fs::path& to, bool replace) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name == "conversation.md" || name == store::kLockFileName) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!replace && store::entry_exists(to / name)) continue;
    auto bytes = read_whole_file(it->path());
    if (!bytes.ok()) return bytes.error();
    if (auto s = write_file_atomically(to / name, bytes.value()); !s) return s;
  }
  if (ec) return make_error(from.string() + ": " + ec.message());
  return {};
}

// The chats of one chats folder of the new root, by id, as the merge goes on.
class TargetChats {
 public:
  static Result<TargetChats> read(const fs::path& chats_dir) {
    TargetChats target;
    target.dir_ = chats_dir;
    std::vector<fs::path> folders;
    if (auto st = collect_conversation_folders(chats_dir, folders); !st) return st.error();
    for (const auto& folder : folders) target.add(read_chat(folder));
    return target;
  }

  const ChatCopy* find(const std::string& key) const {
    const auto it = by_id_.find(key);
    return key.empty() || it == by_id_.end() ? nullptr : &it->second;
  }
  void add(ChatCopy chat) {
    const std::string key = chat.key();
    if (!key.empty() && !by_id_.contains(key)) by_id_.emplace(key, std::move(chat));
  }
  void forget(const std::string& key) { by_id_.erase(key); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::map<std::string, ChatCopy> by_id_;
};

// A free place for a chat folder of the old root at `wanted` in the new root.
fs::path free_place(const fs::path& wanted, const ChatCopy& chat) {
  if (!store::entry_exists(wanted)) return wanted;
  if (chat.conversation) {
    auto name = chat_folder_name(chat.conversation->frontmatter.title, chat.conversation->frontmatter.chat_id,
                                 wanted.parent_path(), std::nullopt);
    if (name.ok() && !store::entry_exists(wanted.parent_path() / name.value())) return wanted.parent_path() / name.value();
  }
  fs::path place = wanted;
  for (int n = 2; store::entry_exists(place); ++n) place = wanted.parent_path() / (wanted.filename().string() + "-" + std::to_string(n));
  return place;
}

Status copy_new_chat(const ChatCopy& chat, const fs::path& place) {
  if (auto st = create_dirs(place); !st) return st;
  if (auto st = write_file_atomically(place / "conversation.md", chat.text); !st) return st;
  return copy_chat_files(chat.folder, place, false);
}

// The chat `incoming` of the old root where the new root has `present` with the same id.
Status merge_chat(const ChatCopy& incoming, const ChatCopy& present, const fs::path& wanted, TargetChats& target) {
  if (incoming.text == present.text) return copy_chat_files(incoming.folder, present.folder, false);
  StoreContext ctx;
  auto locked = store::LockedChatFolder::lock(present.folder, ctx);
  if (!locked.ok()) return locked.error();
  if (!locked.value()) return make_error(present.folder.string() + ": the chat's folder moved while it was being merged");
  auto& folder = *locked.value();
  if (incoming.updated_at() <= present.updated_at()) {
    // The new root's chat is as new or newer: it stays; what only the old one holds is kept.
    if (holds_more(incoming, present)) {
      if (auto st = keep_older_copy(folder.path(), incoming.text); !st) return st;
    }
    return copy_chat_files(incoming.folder, folder.path(), false);
  }
  // The old root's chat is newer: it takes the place, name and files it has there.
  if (holds_more(present, incoming)) {
    if (auto st = keep_older_copy(folder.path(), present.text); !st) return st;
  }
  const fs::path from = folder.path();
  if (wanted != from && !store::entry_exists(wanted) && create_dirs(wanted.parent_path()).ok() &&
      folder.rename_to(wanted, "").ok())
    prune_empty_category_folders(from.parent_path(), target.dir());
  if (auto st = folder.replace_file("conversation.md", incoming.text); !st) return st;
  if (auto st = copy_chat_files(incoming.folder, folder.path(), true); !st) return st;
  target.forget(incoming.key());
  target.add(read_chat(folder.path()));
  return {};
}

// Copies the files of the category folders that the new root lacks, never entering chat folders.
Status copy_loose_files(const fs::path& source, const fs::path& target) {
  if (store::entry_exists(source / "conversation.md")) return {};
  if (auto st = create_dirs(target); !st) return st;
  std::error_code ec;
  for (fs::directory_iterator it(source, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return make_error(os_error_text(it->path(), errno));
    const fs::path to = target / it->path().filename();
    if (S_ISDIR(st.st_mode)) {
      if (!store::entry_exists(it->path() / "conversation.md")) {
        if (auto s = copy_loose_files(it->path(), to); !s) return s;
      }
      continue;
    }
    if (!S_ISREG(st.st_mode) || store::entry_exists(to)) continue;
    auto bytes = read_whole_file(it->path());
    if (!bytes.ok()) return bytes.error();
    if (auto s = write_file_atomically(to, bytes.value()); !s) return s;
  }
  if (ec) return make_error(source.string() + ": " + ec.message());
  return {};
}

Status merge_chats_folder(const fs::path& source, const fs::path& target_dir) {
  if (!is_dir(source)) return {};
  if (auto st = create_dirs(target_dir); !st) return st;
  if (auto st = copy_loose_files(source, target_dir); !st) return st;
  auto target = TargetChats::read(target_dir);
  if (!target.ok()) return target.error();
  std::vector<fs::path> folders;
  if (auto st = collect_conversation_folders(source, folders); !st) return st;
  for (const auto& folder : folders) {
    ChatCopy incoming = read_chat(folder);
    const fs::path wanted = target_dir / folder.lexically_relative(source);
    if (const ChatCopy* present = target->find(incoming.key())) {
      const ChatCopy here = *present;
      if (auto st = merge_chat(incoming, here, wanted, target.value()); !st) return st;
      continue;
    }
    if (incoming.key().empty() && store::entry_exists(wanted / "conversation.md")) {
      // A transcript that cannot be read cannot be matched by id: the chat at its place stays,
      // and this one is kept beside it when it differs.
      if (auto here = read_whole_file(wanted / "conversation.md"); !here.ok() || here.value() != incoming.text) {
        if (auto st = keep_older_copy(wanted, incoming.text); !st) return st;
      }
      if (auto st = copy_chat_files(incoming.folder, wanted, false); !st) return st;
      continue;
    }
    const fs::path place = free_place(wanted, incoming);
    if (auto st = copy_new_chat(incoming, place); !st) return st;
    incoming.folder = place;
    target->add(std::move(incoming));
  }
  return {};
}

}  // namespace

Status copy_tree(const fs::path& source, const fs::path& target) {
  if (!is_dir(source)) return {};
  if (lies_below(target, source)) return make_error(kInsideOldRoot);
  if (auto st = create_dirs(target); !st) return st;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return make_error(source.string() + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error(source.string() + ": " + ec.message());
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return make_error(os_error_text(from, errno));
    if (S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (auto s = copy_tree(from, to); !s) return s;
      continue;
    }
    // Only plain files are copied (reading a pipe or a device could hang), and a file
    // already present in the new root is never replaced: it may be newer than the old one.
    if (!S_ISREG(st.st_mode) || store::entry_exists(to)) continue;
    auto bytes = read_whole_file(from);
    if (!bytes.ok()) return bytes.error();
    if (auto s = write_file_atomically(to, bytes.value()); !s) return s;
  }
  if (ec) return make_error(source.string() + ": " + ec.message());
  return {};
}

Status migrate_chat_root(const fs::path& from, const fs::path& to) {
  if (from == to) return {};
  if (lies_below(to, from)) return make_error(kInsideOldRoot);
  for (const char* name : {"chats", "conversations"}) {
    if (auto st = merge_chats_folder(from / name, to / name); !st) return st;
  }
  if (auto st = copy_tree(from / "skills", to / "skills"); !st) return st;
  struct stat st {};
  if (::stat((from / "README.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode) && !store::entry_exists(to / "README.txt")) {
    auto bytes = read_whole_file(from / "README.txt");
    if (!bytes.ok()) return bytes.error();
    return write_file_atomically(to / "README.txt", bytes.value());
  }
  return {};
}

}  // namespace quorvel::markdown_chat
