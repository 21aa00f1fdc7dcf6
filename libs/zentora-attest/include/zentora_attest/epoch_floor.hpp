// Epoch floors: the highest accepted epoch of each signed-manifest family, kept in a one-line
// file ("{name}.epoch") so a manifest older than one already accepted is refused (RB-04).
//
// Floor folder, resolved at every call: "QUORVEL_ZENTORA_ATTEST_EPOCH_FLOOR_DIR" when set and not
// blank (used untrimmed); else "$XDG_STATE_HOME/quorvel-zentora-attest" when not blank; else
// "$HOME/.local/state/quorvel-zentora-attest" when HOME is set; else the system temporary folder
// joined with "quorvel-zentora-attest".
// Files hold the epoch in decimal and a line feed, and are replaced atomically. Raises in this
// process are serialised, so a floor never ends lower than the highest epoch written.
// Errors are AttestError display texts (policy or io). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvel/result.hpp"
#include "zentora_attest/kds.hpp"  // EnvLookup, process_env

namespace zentora_attest {

std::filesystem::path epoch_floor_dir(const EnvLookup& env = process_env);
std::filesystem::path epoch_floor_file_path(std::string_view name, const EnvLookup& env = process_env);

// The stored floor; none when the file does not exist.
// Errors: "io: read epoch floor {path}: {os text}", "policy: corrupt epoch floor {path}: {text}".
quorvel::Result<std::optional<std::uint64_t>> read_epoch_floor(const std::filesystem::path& path);

// Errors: "policy: {label} epoch {epoch} is invalid" (epoch 0, file not read),
// "policy: {label} epoch {epoch} is below persisted floor {floor} (RB-04)", read errors.
quorvel::Status check_epoch_floor(std::string_view label, std::uint64_t epoch, const std::filesystem::path& path);

// Raises the floor to `epoch` (never lowers it). Errors: "policy: invalid epoch 0", read errors,
// "io: epoch floor dir: {os text}", "io: write epoch floor {path}: {os text}".
quorvel::Status persist_epoch_floor(std::string_view name, std::uint64_t epoch, const EnvLookup& env = process_env);
quorvel::Status persist_epoch_floor_at(const std::filesystem::path& path, std::uint64_t epoch);

}  // namespace zentora_attest
