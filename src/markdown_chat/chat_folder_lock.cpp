/*
 * Holds one chat folder for a single writer and changes its files while it is held. `lock` takes
 * an exclusive `flock` on the folder itself or, where the file system refuses that, on a lock file
 * inside it. New content is staged as a temporary file and then committed over the old one, with
 * `staged_` linking each file name to its temporary in between. File operations mostly go through
 * the folder's open descriptor, which follows the folder through a rename, while `path_` is kept
 * up to date for error texts and whole-folder steps.
 */
#include "markdown_chat/chat_folder_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/store_util.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat::store {
namespace fs = std::filesystem;

// Replaces the last extension: "conversation.md" gives "conversation.md.tmp" and "scheduled.json"
// gives "scheduled.md.tmp". A name without a dot, or with only a leading one, is kept whole, so
// "notes" gives "notes.md.tmp". `clear_stale_temporaries` looks for the first two, so the names
// must change together.
std::string temporary_name_for(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name) + ".md.tmp";
  return std::string(file_name.substr(0, dot)) + ".md.tmp";
}

std::string cannot_lock_text(const fs::path& folder, int err) {
  return "This chat's folder cannot be locked, so it is not changed (two windows could overwrite each "
         "other's messages): " +
         os_error_text(folder, err);
}

namespace {

using Clock = std::chrono::steady_clock;

// Takes the exclusive lock on `fd` before `deadline`: 0, EWOULDBLOCK when another holder kept
// it until then, or the errno value of a lock the file system refuses. The wait polls with a
// growing pause, so the caller never blocks in the kernel on a holder that hangs.
int lock_before(int fd, const fs::path& what, const LockFault& fault, Clock::time_point deadline) {
  // A nonzero value from the hook stands in for the error of a real lock attempt, so the caller's
  // handling of it can be exercised.
  if (fault) {
    if (const int err = fault(what); err != 0) return err;
  }
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return err;
    const auto now = Clock::now();
    // Checked after an attempt, so even a wait of zero tries the lock once.
    if (now >= deadline) return EWOULDBLOCK;
    // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, and the last is cut to what remains before
    // the deadline.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Errors with which a file system says it cannot lock this kind of file at all.
bool cannot_lock_here(int err) { return err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

}  // namespace

// There are three outcomes: a held folder, none when the folder is gone or no longer at this path,
// and an error when it is busy or cannot be locked. Callers rely on none to decide whether to
// search again.
Result<std::optional<LockedChatFolder>> LockedChatFolder::lock(const fs::path& folder, const StoreContext& ctx,
                                                               std::optional<std::chrono::milliseconds> wait) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<LockedChatFolder>();
    return make_error(os_error_text(folder, errno));
  }
  // One deadline covers both locks, so falling back to the lock file does not double the wait.
  const auto deadline = Clock::now() + wait.value_or(ctx.lock_wait);
  UniqueFd lock_file;
  int err = lock_before(fd.get(), folder, ctx.lock_fault, deadline);
  if (cannot_lock_here(err)) {
    // The lock file moves with the folder, as the folder's own lock does.
    const fs::path file_path = folder / kLockFileName;
    // Opened relative to the held folder, so a rename in between cannot lead to another one, and a
    // symbolic link under that name is refused.
    lock_file = UniqueFd(::openat(fd.get(), kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!lock_file) return make_error(cannot_lock_text(folder, errno));
    err = lock_before(lock_file.get(), file_path, ctx.lock_fault, deadline);
    if (cannot_lock_here(err)) return make_error(cannot_lock_text(folder, err));
  }
  if (err == EWOULDBLOCK) return make_error(kChatBusy);
  if (err != 0) return make_error(os_error_text(folder, err));
  // The folder may have been renamed or deleted during the wait, and the lock is then on a folder
  // this path no longer names. If another writer renames x to y, the descriptor still refers to y:
  // `stat` on x fails, or finds a different inode if a new x exists, and the result is none.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd.get(), &held) != 0) return make_error(os_error_text(folder, errno));
  if (::stat(folder.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return std::optional<LockedChatFolder>();
  return std::optional<LockedChatFolder>(
      LockedChatFolder(std::move(fd), std::move(lock_file), folder, ctx.write_fault));
}

// Looks at the entry itself without following links, so a symbolic link counts even when its
// target is missing.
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
  file.temp_prefix = temporary_name_for(name);
  file.path_for_errors = folder / file.name;
  return file;
}

}  // namespace

Status LockedChatFolder::stage_file(std::string_view name, std::string_view content) {
  // Drops a temporary staged earlier under the same name; otherwise its entry in `staged_` would
  // be overwritten and the file left behind.
  discard_file(name);
  FolderReplacement file = replacement_of(fd_.get(), path_, name);
  if (fault_) {
    if (const int err = fault_(file.path_for_errors); err != 0) return make_error(os_error_text(file.path_for_errors, err));
  }
  if (auto st = stage_replacement(file, content); !st) return st;
  staged_[file.name] = file.staged_name;
  return {};
}

Status LockedChatFolder::commit_file(std::string_view name) {
  FolderReplacement file = replacement_of(fd_.get(), path_, name);
  if (auto it = staged_.find(name); it != staged_.end()) {
    file.staged_name = it->second;
    // The entry goes before the commit because the temporary is finished with either way: renamed
    // into place on success, discarded on failure.
    staged_.erase(it);
  }
  auto st = commit_replacement(file);
  if (!st) discard_replacement(file);
  return st;
}

void LockedChatFolder::discard_file(std::string_view name) {
  auto it = staged_.find(name);
  if (it == staged_.end()) return;
  FolderReplacement file = replacement_of(fd_.get(), path_, name);
  file.staged_name = it->second;
  staged_.erase(it);
  discard_replacement(file);
}

Status LockedChatFolder::replace_file(std::string_view name, std::string_view content) {
  // Under the lock no other cooperating writer is halfway through a change, so temporaries not in
  // `staged_` are leftovers.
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
    // Something may have appeared at `target` after the first check. Looking again tells that
    // case, reported with `taken_text`, from other rename failures.
    if (entry_exists(target)) return make_error(std::string(taken_text));
    return st;
  }
  // The descriptor and its lock follow the folder by themselves, but `path_` must be set, or a
  // later `remove_folder` would act on the old path.
  path_ = target;
  return {};
}

Status LockedChatFolder::remove_file(std::string_view name) {
  if (::unlinkat(fd_.get(), std::string(name).c_str(), 0) != 0 && errno != ENOENT)
    return make_error(os_error_text(path_ / name, errno));
  return {};
}

// Deletes the transcript after everything else, so a failure on the way leaves a folder that still
// counts as a chat. The entries are listed first so that deleting does not disturb the iteration.
Status LockedChatFolder::remove_folder() {
  // A chat folder dropped inside this one is another chat: it stays, and the folder with it.
  std::error_code ec;
  bool kept_any = false;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(path_, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(it->path());
  if (ec) return make_error(path_.string() + ": " + ec.message());
  for (const auto& entry : entries) {
    if (entry.filename() == "conversation.md") continue;
    struct stat st {};
    // `lstat` does not follow links, so a link to a folder is removed as a link and its target
    // stays.
    if (::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<fs::path> chats;
      // A subfolder stays if it is a chat, has chats further down or cannot be searched, since an
      // unreadable one might hold a chat.
      if (entry_exists(entry / "conversation.md") || !collect_conversation_folders(entry, chats).ok() || !chats.empty()) {
        kept_any = true;
        continue;
      }
    }
    fs::remove_all(entry, ec);
    if (ec) return make_error(entry.string() + ": " + ec.message());
  }
  if (auto st = remove_file("conversation.md"); !st) return st;
  // With a subfolder kept, this folder remains as its parent, without a transcript of its own.
  if (!kept_any && ::rmdir(path_.c_str()) != 0 && errno != ENOENT) return make_error(os_error_text(path_, errno));
  return {};
}

void LockedChatFolder::clear_stale_temporaries() {
  // Opening "." gives a separate directory position, which a plain `dup` would share with `fd_`.
  // The stream owns this descriptor from `fdopendir` on, and `closedir` closes it.
  const int dup = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return;
  DIR* dir = ::fdopendir(dup);
  if (dir == nullptr) {
    ::close(dup);
    return;
  }
  while (const dirent* ent = ::readdir(dir)) {
    std::string_view entry(ent->d_name);
    if (entry.starts_with(".conversation.md.tmp-") || entry.starts_with(".scheduled.json.tmp-")) {
      ::unlinkat(fd_.get(), ent->d_name, 0);
      continue;
    }
    bool staged_now = false;
    for (const auto& [file, temp] : staged_) staged_now = staged_now || temp == entry;
    if (staged_now) continue;
    for (std::string_view prefix : {"conversation.md.tmp", "scheduled.md.tmp"}) {
      // Matches the bare prefix or the prefix with a hyphen after it: "conversation.md.tmp" and
      // "conversation.md.tmp-7" go, "conversation.md.tmpl" stays.
      if (entry == prefix || (entry.starts_with(prefix) && entry.substr(prefix.size()).starts_with('-')))
        ::unlinkat(fd_.get(), ent->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace quorvel::markdown_chat::store
