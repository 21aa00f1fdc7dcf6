#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "quorvel/atomic_file.hpp"
#include "quorvel/unique_fd.hpp"
#include "quorvel/utf8.hpp"
#include "vault.hpp"

namespace quorvel::vault {
namespace {

namespace fs = std::filesystem;

Status write_whole(const fs::path& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return make_error(std::strerror(errno));
  return write_all(fd.get(), content);
}

}  // namespace

Result<std::vector<std::string>> list_names(const fs::path& root, std::string_view rel_dir) {
  fs::path dir = root;
  if (!utf8::trim_white_space(rel_dir).empty()) {
    auto resolved = resolve_vault_path(root, rel_dir);
    if (!resolved.ok()) return resolved.error();
    dir = std::move(resolved).value();
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::vector<std::string>{};
  std::vector<std::string> names;
  fs::directory_iterator it(dir, ec);
  if (ec) return make_error(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error(ec.message());
    std::string name = it->path().filename().string();
    if (utf8::is_valid(name)) names.push_back(std::move(name));
  }
  if (ec) return make_error(ec.message());
  std::stable_sort(names.begin(), names.end());
  return names;
}

Result<std::optional<std::string>> read_utf8(const fs::path& root, std::string_view rel_path) {
  auto target = resolve_vault_path(root, rel_path);
  if (!target.ok()) return target.error();
  std::error_code ec;
  if (!fs::is_regular_file(*target, ec)) return std::optional<std::string>{};
  auto text = read_whole_file(*target);
  if (!text.ok()) return text.error();
  if (!utf8::is_valid(*text)) return make_error("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text).value());
}

Status write_utf8(const fs::path& root, std::string_view rel_path, std::string_view content) {
  auto target = resolve_vault_path(root, rel_path);
  if (!target.ok()) return target.error();
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return make_error(ec.message());
  return write_whole(*target, content);
}

Status make_dir(const fs::path& root, std::string_view rel_dir) {
  auto target = resolve_vault_path(root, rel_dir);
  if (!target.ok()) return target.error();
  std::error_code ec;
  fs::create_directories(*target, ec);
  if (ec) return make_error(ec.message());
  return {};
}

Result<bool> exists(const fs::path& root, std::string_view rel_path) {
  auto target = resolve_vault_path(root, rel_path);
  if (!target.ok()) return target.error();
  struct stat st {};
  return ::stat(target->c_str(), &st) == 0;
}

Result<bool> is_directory(const fs::path& root, std::string_view rel_path) {
  auto target = resolve_vault_path(root, rel_path);
  if (!target.ok()) return target.error();
  std::error_code ec;
  return fs::is_directory(*target, ec);
}

}  // namespace quorvel::vault
