/*
 * Gives the store operations their time, ids, home folder, file texts and a rename that spares its
 * target. The clock, id and home callbacks of the StoreContext win when they are set, and the
 * system is asked otherwise, so a caller can make results repeatable. Failures come back as error
 * values whose text a command can pass on.
 */
#include "markdown_chat/store_util.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/transcript_layout.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat::store {

std::int64_t now_ms(const StoreContext& ctx) {
  if (ctx.now_ms) return ctx.now_ms();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string new_uuid(const StoreContext& ctx) {
  if (ctx.new_uuid) return ctx.new_uuid();
  unsigned char b[16];
  // RAND_bytes reports success as 1. On another result the whole buffer is filled again, one byte
  // from the low eight bits of each random_device draw.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  return uuid_v4_text(b);
}

std::string uuid_v4_text(unsigned char (&b)[16]) {
  // The high digit of byte 6 becomes 4 and the top two bits of byte 8 become 10, so 0xFF turns
  // into 0x4F and 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, four dashes and the closing NUL make 37.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::optional<std::string> home_dir(const StoreContext& ctx) {
  if (ctx.home_dir) return ctx.home_dir();
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::string(home);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text.ok()) return text;
  if (!utf8::is_valid(text.value())) return make_error("stream did not contain valid UTF-8");
  return text;
}

Result<std::string> read_transcript_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes.ok()) return bytes;
  // Saved by hand in another encoding (UTF-16, Latin-1): read as the text it holds.
  auto decoded = transcript_text_from_bytes(bytes.value());
  if (!decoded) return make_error("stream did not contain valid UTF-8");
  return std::move(*decoded);
}

Result<std::filesystem::path> configured_root(const StoreContext& ctx) {
  auto root = desktop_get_chat_root(ctx);
  if (!root.ok()) return root.error();
  if (!root.value()) return make_error("chat data folder is not configured");
  return std::filesystem::path(*root.value());
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Copied at once, since later calls may overwrite errno.
  const int err = errno;
  // Other errors, EEXIST among them, are final and end here.
  if (err != EINVAL && err != ENOSYS) return make_error(os_error_text(to, err));
  // File systems without RENAME_NOREPLACE: check, then rename.
  if (entry_exists(to)) return make_error(os_error_text(to, EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return make_error(os_error_text(to, errno));
  return {};
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace quorvel::markdown_chat::store
