// Where a token is kept: the secret store, and the plain token file still read from older installs.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/tokens/token_store.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::tokens {
namespace {

Error os_error(const std::filesystem::path& path, int err) {
  return make_error(path.string() + ": " + std::strerror(err));
}

// The trimmed token of a stored text; nullopt when blank. The text must be UTF-8.
Result<std::optional<SecretString>> token_of(const SecretString& stored, const std::filesystem::path& source) {
  if (!utf8::is_valid(stored.view())) return make_error(source.string() + ": token is not valid UTF-8 text");
  const std::string_view trimmed = utf8::trim_white_space(stored.view());
  if (trimmed.empty()) return std::optional<SecretString>();
  return std::optional<SecretString>(SecretString(trimmed));
}

std::string secret_key_of(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

Result<std::filesystem::path> resolve_auth_token_path(const std::filesystem::path& app_data_dir,
                                                      std::string_view file_name) {
  std::error_code ec;
  std::filesystem::create_directories(app_data_dir, ec);
  if (ec) return make_error(app_data_dir.string() + ": " + ec.message());
  return app_data_dir / file_name;
}

Result<std::optional<SecretString>> read_auth_token(secret_store::SecretStore& secrets,
                                                    const std::filesystem::path& path) {
  auto stored = secrets.get(kSecretNamespace, secret_key_of(path));
  if (!stored.ok()) return stored.error();
  if (stored->has_value()) return token_of(**stored, path.filename());

  // A plain token file, as older installs wrote it.
  auto content = read_whole_file(path);
  if (!content.ok()) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return std::optional<SecretString>();
    return content.error();
  }
  return token_of(SecretString::adopt(std::move(content).value()), path);
}

Status write_auth_token(secret_store::SecretStore& secrets, const std::filesystem::path& path,
                        std::string_view token) {
  if (auto st = secrets.set(kSecretNamespace, secret_key_of(path), token); !st) return st;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(path, errno);
  return {};
}

Status remove_auth_token(secret_store::SecretStore& secrets, const std::filesystem::path& path) {
  // Both places are cleared even when the first fails; the first failure is reported.
  Status from_store = secrets.remove(kSecretNamespace, secret_key_of(path));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    if (from_store.ok()) return os_error(path, err);
  }
  return from_store;
}

}  // namespace quorvel::tokens
