/*
 * Lists, reads, writes, creates and probes entries below the vault root. A path is first judged by
 * checked_target, then the root is opened as a descriptor, and the relative path is opened below
 * that descriptor rather than by its full name. The reading operations answer a missing root or
 * target with an empty value or false, while write_utf8 and make_dir create the root when needed.
 * No state is kept between calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "quorvel/atomic_file.hpp"
#include "quorvel/beneath.hpp"
#include "quorvel/unique_fd.hpp"
#include "quorvel/utf8.hpp"
#include "vault.hpp"

namespace quorvel::vault {
namespace {

namespace fs = std::filesystem;

// ENOTDIR counts as absent too: listing "a.txt" when it is a file, or reading "a.txt/b", gives the
// empty answer instead of an error.
bool is_absent(int err) { return err == ENOENT || err == ENOTDIR; }

// The checked target of `rel_path`, relative to the root.
Result<fs::path> checked_target(const fs::path& root, std::string_view rel_path) {
  auto resolved = resolve_vault_path(root, rel_path);
  if (!resolved.ok()) return resolved.error();
  // The resolved path serves only as a verdict. Callers open the path as given, so a link pointing
  // inside the root passes the check but still fails at the open.
  return path_as_given(rel_path);
}

// The root's descriptor; `create` makes a missing root first.
Expected<UniqueFd, int> open_root(const fs::path& root, bool create) {
  if (create) {
    std::error_code ec;
    // The error code is dropped because a root that could not be made shows up as open_folder's
    // error right below.
    fs::create_directories(root, ec);
  }
  return open_folder(root);
}

}  // namespace

Result<std::vector<std::string>> list_names(const fs::path& root, std::string_view rel_dir) {
  fs::path rel;
  // A blank folder skips the check, which would refuse an empty path, and leaves `rel` empty to
  // mean the root itself.
  if (!utf8::trim_white_space(rel_dir).empty()) {
    auto target = checked_target(root, rel_dir);
    if (!target.ok()) return target.error();
    rel = std::move(target).value();
  }
  auto root_fd = open_root(root, false);
  if (!root_fd) return is_absent(root_fd.error()) ? Result<std::vector<std::string>>(std::vector<std::string>{})
                                                  : beneath_error(root_fd.error());
  auto dir_fd = open_beneath(root_fd->get(), rel, O_RDONLY | O_DIRECTORY);
  if (!dir_fd) {
    if (is_absent(dir_fd.error())) return std::vector<std::string>{};
    return beneath_error(dir_fd.error());
  }
  DIR* dir = ::fdopendir(dir_fd->get());
  if (dir == nullptr) return beneath_error(errno);
  // fdopendir takes the descriptor over only on success, so the release comes after the null
  // check; without it the descriptor would be closed twice.
  dir_fd->release();  // the stream owns it now
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; clearing errno first lets the two be told
  // apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && utf8::is_valid(name)) names.push_back(std::move(name));
  }
  // Saved before closedir, which may change errno.
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return beneath_error(err);
  // Byte order puts "B.txt" (0x42) before "a.txt" (0x61).
  std::stable_sort(names.begin(), names.end());
  return names;
}

Result<std::optional<std::string>> read_utf8(const fs::path& root, std::string_view rel_path) {
  auto target = checked_target(root, rel_path);
  if (!target.ok()) return target.error();
  auto root_fd = open_root(root, false);
  if (!root_fd) return is_absent(root_fd.error()) ? Result<std::optional<std::string>>(std::nullopt)
                                                  : beneath_error(root_fd.error());
  // Non-blocking, so that a pipe in the vault does not hang the open; it is not a file.
  auto fd = open_beneath(root_fd->get(), *target, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (is_absent(fd.error())) return std::optional<std::string>{};
    return beneath_error(fd.error());
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return beneath_error(errno);
  // A folder can be opened read-only, so it gets this far and is answered as "not a file" here, as
  // a pipe is.
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
  auto text = read_all(fd->get());
  if (!text.ok()) return text.error();
  if (!utf8::is_valid(*text)) return make_error("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text).value());
}

Status write_utf8(const fs::path& root, std::string_view rel_path, std::string_view content) {
  auto target = checked_target(root, rel_path);
  if (!target.ok()) return target.error();
  auto root_fd = open_root(root, true);
  if (!root_fd) return beneath_error(root_fd.error());
  // For "a/b/c.txt" this makes "a/b" and returns its descriptor; the file is then opened by its
  // last name alone, in the very folder just made.
  auto parent = make_folders_beneath(root_fd->get(), target->parent_path());
  if (!parent) return beneath_error(parent.error());
  // The mode applies only to a newly created file and is narrowed by the umask.
  auto fd = open_beneath(parent->get(), target->filename(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd) return beneath_error(fd.error());
  return write_all(fd->get(), content);
}

Status make_dir(const fs::path& root, std::string_view rel_dir) {
  auto target = checked_target(root, rel_dir);
  if (!target.ok()) return target.error();
  auto root_fd = open_root(root, true);
  if (!root_fd) return beneath_error(root_fd.error());
  auto made = make_folders_beneath(root_fd->get(), *target);
  if (!made) return beneath_error(made.error());
  return {};
}

Result<bool> exists(const fs::path& root, std::string_view rel_path) {
  auto target = checked_target(root, rel_path);
  if (!target.ok()) return target.error();
  auto root_fd = open_root(root, false);
  if (!root_fd) return false;
  // O_PATH needs no read permission on the target, so an unreadable file still counts as existing.
  auto fd = open_beneath(root_fd->get(), *target, O_PATH);
  // Only an escape is reported as an error; other failures to open mean false.
  if (!fd && escapes_folder(fd.error())) return beneath_error(fd.error());
  if (!fd) return false;
  // An O_PATH open stops at a link in last place instead of failing; it is not followed either.
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && S_ISLNK(st.st_mode)) return beneath_error(ELOOP);
  return true;
}

Result<bool> is_directory(const fs::path& root, std::string_view rel_path) {
  auto target = checked_target(root, rel_path);
  if (!target.ok()) return target.error();
  auto root_fd = open_root(root, false);
  if (!root_fd) return false;
  // O_DIRECTORY makes the open itself the test: a regular file fails it and gives false.
  auto fd = open_beneath(root_fd->get(), *target, O_PATH | O_DIRECTORY);
  if (!fd && escapes_folder(fd.error())) return beneath_error(fd.error());
  return fd.ok();
}

}  // namespace quorvel::vault
