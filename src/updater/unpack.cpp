// Unpacking a release archive, entry by entry, into an empty folder. A release holds only
// folders and regular files, so nothing else is written: no links (symbolic or hard), no device
// nodes, no pipes, no name that leaves the folder. Modes are reduced to the usual ones (0755 for
// folders and executables, 0644 for other files, less the process's umask), so no setuid,
// setgid, sticky or group/world-writable bit survives. The number of entries and the unpacked
// bytes are capped; each file counts for the larger of what its header declares and what is
// actually written, so a sparse entry declaring gigabytes of holes is refused before a byte of
// it is written, and a header that understates its data does not slip past the cap either.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "quorvel/unique_fd.hpp"
#include "updater/updater.hpp"

namespace quorvel::updater {
namespace fs = std::filesystem;
namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

Error unreadable(archive* a) {
  const char* reason = archive_error_string(a);
  return make_error(std::string("update archive could not be unpacked") + (reason != nullptr ? ": " + std::string(reason) : ""));
}

// The entry's name as a path below the unpack folder: relative, no "." or ".." parts, no empty
// name. "./" in front and a closing "/" are allowed (tar writes both).
std::optional<fs::path> inside_name(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    out /= std::string(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return out;
}

mode_t usual_mode(mode_t mode, bool folder) { return folder || (mode & 0111) != 0 ? 0755 : 0644; }

Status make_folder(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) return {};
  fs::create_directories(path.parent_path(), ec);
  if (ec || ::mkdir(path.c_str(), 0755) != 0) return make_error("update archive could not be unpacked: " + path.filename().string());
  return {};
}

}  // namespace

Status unpack_release_archive(const fs::path& archive_path, const fs::path& into, const UnpackLimits& limits) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return make_error("update archive could not be unpacked");
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) return unreadable(a);

  std::uint64_t entries = 0;
  std::uint64_t unpacked = 0;  // the sum, over files, of max(declared size, bytes written)
  const auto too_large = [&] {
    return make_error("update archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
  };
  std::array<char, 64 * 1024> buffer{};
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) return unreadable(a);
    if (++entries > limits.max_entries) {
      return make_error("update archive holds more than " + std::to_string(limits.max_entries) + " entries");
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto relative = inside_name(name);
    if (!relative) return make_error("update archive entry is outside the install: " + name);
    const fs::path target = into / *relative;
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFDIR && type != AE_IFREG)) {
      return make_error("update archive entry is not a file or folder: " + name);
    }
    if (type == AE_IFDIR) {
      if (auto made = make_folder(target); !made) return made;
      continue;
    }
    const std::uint64_t declared =
        archive_entry_size_is_set(entry) != 0 ? static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
    if (declared > limits.max_bytes - std::min(unpacked, limits.max_bytes)) return too_large();
    unpacked += declared;
    if (auto parent = make_folder(target.parent_path()); !parent) return parent;
    // A name given twice is refused (O_EXCL); O_NOFOLLOW although no link is ever made.
    const mode_t mode = usual_mode(archive_entry_perm(entry), false);
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out) return make_error("update archive entry could not be written: " + name + ": " + std::strerror(errno));
    std::uint64_t written = 0;
    while (true) {
      const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
      if (got < 0) return unreadable(a);
      if (got == 0) break;
      const std::uint64_t counted = std::max(declared, written);
      written += static_cast<std::uint64_t>(got);
      unpacked += std::max(declared, written) - counted;
      if (unpacked > limits.max_bytes) return too_large();
      for (la_ssize_t done = 0; done < got;) {
        const ssize_t n = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return make_error("update archive entry could not be written: " + name + ": " + std::strerror(errno));
        done += n;
      }
    }
    if (::fsync(out.get()) != 0) {
      return make_error("update archive entry could not be written: " + name + ": " + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace quorvel::updater
