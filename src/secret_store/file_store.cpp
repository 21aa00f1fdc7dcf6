// The file back end: one file per secret, mode 0600, in a folder of mode 0700.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quorvel/atomic_file.hpp"
#include "quorvel/unique_fd.hpp"
#include "secret_store/secret_name.hpp"
#include "secret_store/secret_store.hpp"

namespace quorvel::secret_store {
namespace {

constexpr unsigned kFolderMode = 0700;
constexpr unsigned kFileMode = 0600;

// Takes the error number by value, so building the message cannot disturb it.
Error os_error(const std::filesystem::path& path, int err) {
  return make_error(path.string() + ": " + std::strerror(err));
}

// Creates the folder (and missing parents) and makes sure it is a real folder of this user
// with mode 0700.
Status ensure_private_folder(const std::filesystem::path& folder) {
  // Creates just the parents here. The folder itself is left to mkdir, which gives it the narrow
  // mode from the start.
  if (folder.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return make_error(folder.parent_path().string() + ": " + ec.message());
  }
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return os_error(folder, errno);
  struct stat st {};
  // Runs for a new and an existing folder alike. lstat does not follow a link, so a symlink in the
  // folder's place fails the S_ISDIR test even if it points to a folder.
  if (::lstat(folder.c_str(), &st) != 0) return os_error(folder, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return make_error(folder.string() + ": not a folder owned by the current user");
  }
  // The mask 07777 takes in the setuid, setgid and sticky bits: 0755 and 01700 both differ from
  // 0700 and lead to chmod.
  if ((st.st_mode & 07777) != kFolderMode && ::chmod(folder.c_str(), kFolderMode) != 0) {
    return os_error(folder, errno);
  }
  return {};
}

class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Result<std::optional<SecretString>> get(std::string_view ns, std::string_view key) override {
    if (auto st = check_secret_name(ns, key); !st) return st.error();
    const auto path = folder_ / secret_file_name(ns, key);
    // O_NOFOLLOW makes the open fail if the file name itself is a symlink.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
      // A folder that was never created gives ENOENT as well, so reading before the first set()
      // yields nullopt.
      if (errno == ENOENT) return std::optional<SecretString>();
      return os_error(path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(path, errno);
    // Sized once up front so the buffer never reallocates and leaves a copy behind.
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    // One read may return less than asked: with 10 bytes expected and 6 read, the next call asks
    // for 4 at offset 6. EINTR repeats the call without moving on.
    while (filled < content.size()) {
      const ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first, because the cleanup on the next line may change errno.
        const int err = errno;
        // Hands the partly read secret to a temporary SecretString, which wipes it when it is
        // destroyed.
        SecretString::adopt(std::move(content));
        return os_error(path, err);
      }
      // The file ended before the size fstat reported; the resize below drops the unused zero
      // bytes.
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    content.resize(filled);
    return std::optional<SecretString>(SecretString::adopt(std::move(content)));
  }

  Status set(std::string_view ns, std::string_view key, std::string_view secret) override {
    if (auto st = check_secret_name(ns, key); !st) return st;
    // Comes after the name check, so a refused name creates no folder.
    if (auto st = ensure_private_folder(folder_); !st) return st;
    return write_file_atomically(folder_ / secret_file_name(ns, key), secret,
                                 {.mode = kFileMode, .dir_mode = kFolderMode});
  }

  Status remove(std::string_view ns, std::string_view key) override {
    if (auto st = check_secret_name(ns, key); !st) return st;
    const auto path = folder_ / secret_file_name(ns, key);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(path, errno);
    return {};
  }

  Backend backend() const override { return Backend::file; }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<SecretStore> open_file_store(std::filesystem::path folder) {
  return std::make_unique<FileSecretStore>(std::move(folder));
}

}  // namespace quorvel::secret_store
