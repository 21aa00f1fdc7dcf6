#include "markdown_chat/chat_folder_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/store_util.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat::store {
namespace fs = std::filesystem;

std::string temporary_name_for(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name) + ".md.tmp";
  return std::string(file_name.substr(0, dot)) + ".md.tmp";
}

Result<std::optional<LockedChatFolder>> LockedChatFolder::lock(const fs::path& folder, WriteFault fault) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<LockedChatFolder>();
    return make_error(os_error_text(folder, errno));
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot lock a folder (some network mounts) still takes the change,
    // unordered as before, rather than refusing every write.
    if (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
    return make_error(os_error_text(folder, errno));
  }
  struct stat held {};
  struct stat named {};
  if (::fstat(fd.get(), &held) != 0) return make_error(os_error_text(folder, errno));
  if (::stat(folder.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return std::optional<LockedChatFolder>();
  return std::optional<LockedChatFolder>(LockedChatFolder(std::move(fd), folder, std::move(fault)));
}

bool LockedChatFolder::has_file(std::string_view name) const {
  struct stat st {};
  return ::fstatat(fd_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<Conversation> LockedChatFolder::read_conversation() const {
  const fs::path transcript = path_ / "conversation.md";
  UniqueFd fd(::openat(fd_.get(), "conversation.md", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return make_error(os_error_text(transcript, errno));
  auto text = read_fd_whole(fd.get(), transcript);
  if (!text.ok()) return text.error();
  if (!utf8::is_valid(text.value())) return make_error("stream did not contain valid UTF-8");
  return parse_conversation_md(text.value());
}

namespace {

FolderReplacement replacement_of(int dir_fd, const fs::path& folder, std::string_view name) {
  FolderReplacement file;
  file.dir_fd = dir_fd;
  file.name = std::string(name);
  file.temp_name = temporary_name_for(name);
  file.path_for_errors = folder / file.name;
  return file;
}

}  // namespace

Status LockedChatFolder::stage_file(std::string_view name, std::string_view content) {
  const FolderReplacement file = replacement_of(fd_.get(), path_, name);
  if (fault_) {
    if (const int err = fault_(file.path_for_errors); err != 0) return make_error(os_error_text(file.path_for_errors, err));
  }
  return stage_replacement(file, content);
}

Status LockedChatFolder::commit_file(std::string_view name) {
  const FolderReplacement file = replacement_of(fd_.get(), path_, name);
  auto st = commit_replacement(file);
  if (!st) discard_replacement(file);
  return st;
}

void LockedChatFolder::discard_file(std::string_view name) {
  discard_replacement(replacement_of(fd_.get(), path_, name));
}

Status LockedChatFolder::replace_file(std::string_view name, std::string_view content) {
  clear_stale_temporaries();
  if (auto st = stage_file(name, content); !st) return st;
  return commit_file(name);
}

Status LockedChatFolder::write_conversation(const Conversation& conversation) {
  return replace_file("conversation.md", render_conversation_md(conversation.frontmatter, conversation.messages));
}

Status LockedChatFolder::rename_to(const fs::path& target, std::string_view taken_text) {
  if (entry_exists(target)) return make_error(std::string(taken_text));
  if (auto st = rename_no_replace(path_, target); !st) {
    if (entry_exists(target)) return make_error(std::string(taken_text));
    return st;
  }
  path_ = target;
  return {};
}

Status LockedChatFolder::remove_file(std::string_view name) {
  if (::unlinkat(fd_.get(), std::string(name).c_str(), 0) != 0 && errno != ENOENT)
    return make_error(os_error_text(path_ / name, errno));
  return {};
}

Status LockedChatFolder::remove_folder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) return make_error(path_.string() + ": " + ec.message());
  return {};
}

void LockedChatFolder::clear_stale_temporaries() {
  const int dup = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return;
  DIR* dir = ::fdopendir(dup);
  if (dir == nullptr) {
    ::close(dup);
    return;
  }
  while (const dirent* ent = ::readdir(dir)) {
    const std::string_view entry(ent->d_name);
    if (entry.starts_with(".conversation.md.tmp-") || entry.starts_with(".scheduled.json.tmp-"))
      ::unlinkat(fd_.get(), ent->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace quorvel::markdown_chat::store
