/*
 * Stores OAuth records by key through the OAuthRecordSecrets interface, with plain files in a
 * folder below the app data directory as a fallback that is read and deleted but not written here.
 * The get, set and remove methods share one order: check the key, resolve the folder, call the
 * secret store, then look at the plain file. The key check has to come first because the key is
 * also used as a file name. A failing step ends the call with its error, so later steps do not
 * run.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "mcp.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::mcp {
namespace {

constexpr std::string_view kKeyPrefix = "quorvel.mcp.oauth.v1:";
// The prefix takes 21 of these bytes, which leaves 58 for the rest of the key.
constexpr std::size_t kMaxKeyBytes = 79;
constexpr std::size_t kMaxRecordBytes = 65536;

}  // namespace

Status check_mcp_oauth_key(std::string_view key) {
  if (key.size() < kKeyPrefix.size() || key.size() > kMaxKeyBytes || key.substr(0, kKeyPrefix.size()) != kKeyPrefix) {
    return make_error("mcp_oauth_key_rejected");
  }
  // No slash is accepted, and the prefix rules out a bare "..", so a key names one entry directly
  // inside the record folder.
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == ':' || c == '-';
    if (!ok) return make_error("mcp_oauth_key_rejected");
  }
  return {};
}

OAuthRecordStore::OAuthRecordStore(std::filesystem::path app_data_dir, OAuthRecordSecrets& secrets)
    : app_data_dir_(std::move(app_data_dir)), secrets_(secrets) {}

std::filesystem::path OAuthRecordStore::plain_record_dir() const { return app_data_dir_ / "mcp-oauth"; }

Result<std::filesystem::path> OAuthRecordStore::resolve_dir() const {
  // An empty base would give the relative path "mcp-oauth", created in whatever the working
  // directory is.
  if (app_data_dir_.empty()) return make_error("unknown path");
  const auto dir = plain_record_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error(ec.message());
  // The folder may hold plain records from earlier versions: keep it the user's alone.
  ::chmod(dir.c_str(), 0700);
  return dir;
}

Result<std::optional<std::string>> OAuthRecordStore::get(std::string_view key) {
  if (auto st = check_mcp_oauth_key(key); !st) return st.error();
  auto dir = resolve_dir();
  if (!dir.ok()) return dir.error();
  auto protected_record = secrets_.load(std::string(key));
  if (!protected_record.ok()) return protected_record.error();
  // A protected record wins; the plain file is consulted only when the store has none.
  if (protected_record->has_value()) return std::move(protected_record).value();

  const auto plain = dir.value() / std::string(key);
  std::error_code ec;
  if (!std::filesystem::exists(plain, ec)) {
    // exists() also returns false when the lookup itself fails, so ec separates a real error from
    // a record that is absent, which is an empty optional.
    if (ec && ec != std::errc::no_such_file_or_directory) return make_error(ec.message());
    return std::optional<std::string>{};
  }
  auto text = read_whole_file(plain);
  if (!text.ok()) return text.error();
  if (!utf8::is_valid(text.value())) return make_error("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text).value());
}

Status OAuthRecordStore::set(std::string_view key, std::string_view value) {
  if (auto st = check_mcp_oauth_key(key); !st) return st;
  if (value.size() > kMaxRecordBytes) return make_error("mcp_oauth_record_too_large");
  auto dir = resolve_dir();
  if (!dir.ok()) return dir.error();
  // Storing comes before deleting, so a failed store leaves the plain copy readable.
  if (auto st = secrets_.store(std::string(key), value); !st) return st;
  // A plain copy from an earlier version would keep the old tokens in the clear.
  std::error_code ec;
  std::filesystem::remove(dir.value() / std::string(key), ec);
  if (ec) return make_error(ec.message());
  return {};
}

Status OAuthRecordStore::remove(std::string_view key) {
  if (auto st = check_mcp_oauth_key(key); !st) return st;
  auto dir = resolve_dir();
  if (!dir.ok()) return dir.error();
  // Both places must be cleared: get would fall back to a plain file left behind. Deleting a file
  // that is not there sets no error.
  if (auto st = secrets_.erase(std::string(key)); !st) return st;
  std::error_code ec;
  std::filesystem::remove(dir.value() / std::string(key), ec);
  if (ec) return make_error(ec.message());
  return {};
}

}  // namespace quorvel::mcp
