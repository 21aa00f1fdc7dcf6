/*
 * Keeps a lowest accepted epoch per name in a small text file, so that an older epoch can be
 * refused after a newer one was recorded. The location comes from environment variables, looked up
 * through a function the caller passes in. Checking and raising are separate steps:
 * check_epoch_floor only reads, and persist_epoch_floor_at writes when the new epoch is higher. A
 * missing file means no floor yet, but an unreadable or malformed one is an error, so damage does
 * not silently reset the floor.
 */
#include "zentora_attest/epoch_floor.hpp"

#include <charconv>
#include <mutex>
#include <string>
#include <system_error>

#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"

namespace zentora_attest {
namespace {

constexpr std::string_view kFolderName = "quorvel-zentora-attest";

bool blank(const std::string& text) { return detail::trim_unicode_space(text).empty(); }

// The operating-system part of read_whole_file's "<path>: <text>".
std::string os_text(const std::filesystem::path& path, const std::string& message) {
  const std::string prefix = path.string() + ": ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

// Accepts decimal digits with one optional leading plus, which from_chars would not take: "+7"
// gives 7. Empty text, a minus sign, inner spaces and values above 2^64 - 1 give nullopt.
std::optional<std::uint64_t> parse_floor(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Shared by all paths, so raises of different floors within this process also wait for one
// another.
std::mutex& raise_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// The first usable setting wins: the dedicated variable names the folder itself, while the later
// choices get kFolderName appended. A blank value in the first two counts as unset.
std::filesystem::path epoch_floor_dir(const EnvLookup& env) {
  if (auto dir = env("QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR"); dir && !blank(*dir)) return *dir;
  if (auto state = env("XDG_STATE_HOME"); state && !blank(*state)) return std::filesystem::path(*state) / kFolderName;
  if (auto home = env("HOME")) return std::filesystem::path(*home) / ".local" / "state" / kFolderName;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  // The error_code overload does not throw when no temporary folder can be determined, so a fixed
  // fallback is used instead.
  if (ec) tmp = "/tmp";
  return tmp / kFolderName;
}

std::filesystem::path epoch_floor_file_path(std::string_view name, const EnvLookup& env) {
  return epoch_floor_dir(env) / (std::string(name) + ".epoch");
}

quorvel::Result<std::optional<std::uint64_t>> read_epoch_floor(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Only a definite "not found" yields the empty optional. Other status failures, such as a denied
  // folder, go on to the read, which reports them.
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::uint64_t>{};
  auto content = quorvel::read_whole_file(path);
  if (!content) {
    return make_attest_error(AttestErrorKind::Io,
                             "read epoch floor " + path.string() + ": " + os_text(path, content.error_message()));
  }
  if (!quorvel::utf8::is_valid(*content)) {
    return make_attest_error(AttestErrorKind::Io,
                             "read epoch floor " + path.string() + ": stream did not contain valid UTF-8");
  }
  const std::string_view trimmed = quorvel::utf8::trim_white_space(*content);
  auto floor = parse_floor(trimmed);
  if (!floor) {
    return make_attest_error(AttestErrorKind::Policy,
                             "corrupt epoch floor " + path.string() + ": " + std::string(trimmed));
  }
  return std::optional<std::uint64_t>(*floor);
}

// Equal epochs pass: with floor 7, epoch 7 is accepted and 6 is refused. Nothing is written here,
// so the floor rises only when a persist function is called.
quorvel::Status check_epoch_floor(std::string_view label, std::uint64_t epoch, const std::filesystem::path& path) {
  if (epoch == 0) {
    return make_attest_error(AttestErrorKind::Policy, std::string(label) + " epoch 0 is invalid");
  }
  auto floor = read_epoch_floor(path);
  if (!floor) return floor.error();
  if (*floor && epoch < **floor) {
    return make_attest_error(AttestErrorKind::Policy, std::string(label) + " epoch " + std::to_string(epoch) +
                                                          " is below persisted floor " + std::to_string(**floor) +
                                                          " (RB-04)");
  }
  return {};
}

quorvel::Status persist_epoch_floor_at(const std::filesystem::path& path, std::uint64_t epoch) {
  if (epoch == 0) return make_attest_error(AttestErrorKind::Policy, "invalid epoch 0");
  // The lock spans read, compare and write. Without it, two threads raising 5 to 8 and to 9 could
  // both read 5, and the later write could leave 8.
  std::lock_guard lock(raise_mutex());
  auto floor = read_epoch_floor(path);
  if (!floor) return floor.error();
  // The floor never goes down here, and an equal epoch causes no write. Since epoch is at least 1,
  // a missing floor, taken as 0, always leads to a write.
  if (epoch <= floor->value_or(0)) return {};
  if (const auto dir = path.parent_path(); !dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The return value of create_directories is also false when the folder already exists, so only
    // ec signals failure.
    if (ec) return make_attest_error(AttestErrorKind::Io, "epoch floor dir: " + ec.message());
  }
  auto written = quorvel::write_file_atomically(path, std::to_string(epoch) + "\n");
  if (!written) {
    return make_attest_error(AttestErrorKind::Io,
                             "write epoch floor " + path.string() + ": " + os_text(path, written.error_message()));
  }
  return {};
}

quorvel::Status persist_epoch_floor(std::string_view name, std::uint64_t epoch, const EnvLookup& env) {
  return persist_epoch_floor_at(epoch_floor_file_path(name, env), epoch);
}

}  // namespace zentora_attest
