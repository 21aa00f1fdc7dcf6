/*
 * Turns files on disk into records holding a name, the content as base64 and, when the ending is
 * known, a MIME type, and writes those records as JSON. Both batch functions go through
 * read_picked_file, but they treat failures differently: read_chosen_files gives up on the first
 * one, while picks_from_paths asks the caller's grant check first and passes over files that
 * cannot be read. The size limit is tested before a file is opened and again as its bytes arrive.
 * The functions share no state beyond the constant table of endings.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quorvel/codec.hpp"
#include "quorvel/unique_fd.hpp"
#include "quorvel/utf8.hpp"
#include "vault.hpp"

namespace quorvel::vault {
namespace {

namespace fs = std::filesystem;

struct MimeEnding {
  std::string_view ending;
  std::string_view mime;
};

// Endings are in lower case because declared_mime_for lowers only the path. Order does not matter:
// with its leading dot no ending is the tail of another, so "a.docx" does not match ".doc".
constexpr MimeEnding kMimeEndings[] = {
    {".pdf", "application/pdf"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".doc", "application/msword"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".md", "text/markdown"},
    {".markdown", "text/markdown"},
    {".txt", "text/plain"},
    {".json", "application/json"},
    {".csv", "text/csv"},
};

// Names the limit in MiB only when it divides evenly: 2097152 gives "2 MiB", 1000 gives "1000
// bytes".
std::string too_large_text(const fs::path& path, std::uint64_t max_bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const std::string limit = max_bytes % kMiB == 0 ? std::to_string(max_bytes / kMiB) + " MiB"
                                                  : std::to_string(max_bytes) + " bytes";
  return "file too large: " + path.string() + " (limit " + limit + ")";
}

}  // namespace

std::optional<std::string> declared_mime_for(const fs::path& path) {
  std::string lower = path.string();
  // Only ASCII letters are lowered, so the bytes of multi-byte characters stay intact and the
  // locale plays no part.
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& entry : kMimeEndings) {
    // The length test comes first because the subtraction is unsigned and would wrap for a path
    // shorter than the ending.
    if (lower.size() >= entry.ending.size() &&
        lower.compare(lower.size() - entry.ending.size(), entry.ending.size(), entry.ending) == 0) {
      return std::string(entry.mime);
    }
  }
  return std::nullopt;
}

nlohmann::ordered_json to_json(const PickedFile& file) {
  nlohmann::ordered_json j;
  j["fileName"] = file.file_name;
  j["bytesBase64"] = file.bytes_base64;
  // An unknown type leaves the key out instead of writing null.
  if (file.declared_mime) j["declaredMime"] = *file.declared_mime;
  return j;
}

nlohmann::ordered_json to_json(const std::vector<PickedFile>& files) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& f : files) array.push_back(to_json(f));
  return array;
}

Result<PickedFile> read_picked_file(const fs::path& path, std::uint64_t max_bytes) {
  struct stat st {};
  // stat() follows links, so a link to a regular file is accepted. A pipe found here is refused
  // before open(), which could wait for a writer.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return make_error("not a file: " + path.string());
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return make_error(too_large_text(path, max_bytes));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return make_error(std::strerror(errno));
  std::string bytes;
  // Reserving after the limit check keeps this allocation within max_bytes.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > max_bytes) return make_error(too_large_text(path, max_bytes));  // it grew while read
  }
  PickedFile file;
  std::string name = path.filename().string();
  // JSON strings must be UTF-8, and nlohmann's dump() throws by default on other bytes, so such a
  // name is replaced.
  file.file_name = name.empty() || !utf8::is_valid(name) ? "file" : std::move(name);
  file.bytes_base64 = codec::base64_encode(codec::as_bytes(bytes));
  file.declared_mime = declared_mime_for(path);
  return file;
}

Result<std::vector<PickedFile>> read_chosen_files(const std::vector<fs::path>& paths, std::uint64_t max_bytes) {
  std::vector<PickedFile> files;
  for (const auto& path : paths) {
    auto file = read_picked_file(path, max_bytes);
    if (!file.ok()) return file.error();
    files.push_back(std::move(file).value());
  }
  return files;
}

Result<std::vector<PickedFile>> picks_from_paths(const std::vector<std::string>& paths,
                                                 const std::function<bool(const fs::path&)>& is_granted,
                                                 std::uint64_t max_bytes) {
  std::vector<PickedFile> files;
  for (const auto& raw : paths) {
    const std::string_view trimmed = utf8::trim_white_space(raw);
    if (trimmed.empty()) continue;
    const fs::path path{std::string(trimmed)};
    // An ungranted path fails the whole call, unlike an unreadable one. The grant is asked for the
    // trimmed path, the same one that is read below.
    if (!is_granted(path)) return make_error("path was not picked or dropped by the user: " + path.string());
    struct stat st {};
    // The size is tested here as well because errors from read_picked_file are dropped below, and
    // an oversized file has to be reported.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
      return make_error(too_large_text(path, max_bytes));
    }
    auto file = read_picked_file(path, max_bytes);
    if (file.ok()) files.push_back(std::move(file).value());  // missing or unreadable: passed over
  }
  return files;
}

}  // namespace quorvel::vault
