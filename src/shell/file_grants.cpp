/*
 * Keeps a mutex-guarded set of granted paths. Granting and checking both go through key_of, so
 * "/a/../b" and "/b" can meet in one key.
 */
#include "shell/app_handle.hpp"

namespace quorvel::shell {

std::string FileGrants::key_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  // After a filesystem error the path is normalised as text alone, with symlinks left unresolved.
  return (ec ? path.lexically_normal() : canonical).string();
}

void FileGrants::grant(const std::filesystem::path& path) {
  auto key = key_of(path);
  std::lock_guard lock(mutex_);
  granted_.insert(std::move(key));
}

bool FileGrants::is_granted(const std::filesystem::path& path) const {
  auto key = key_of(path);
  std::lock_guard lock(mutex_);
  return granted_.count(key) != 0;
}

}  // namespace quorvel::shell
