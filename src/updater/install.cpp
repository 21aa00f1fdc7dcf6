// The tarball install: where it is, and the switch-over to an unpacked update.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "quorvel/unique_fd.hpp"
#include "updater/updater.hpp"

namespace quorvel::updater {
namespace fs = std::filesystem;
namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// True when the Debian package database lists `executable` as one of its files.
bool owned_by_package(const fs::path& executable) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/var/lib/dpkg/info", ec)) {
    if (entry.path().extension() != ".list") continue;
    std::ifstream list(entry.path());
    std::string line;
    while (std::getline(list, line)) {
      if (line == executable.string()) return true;
    }
  }
  return false;
}

void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// The folder of an unpacked archive that holds bin/<program>: the top, or its only folder.
std::optional<fs::path> unpacked_tree(const fs::path& unpacked, const fs::path& program) {
  if (is_executable_file(unpacked / "bin" / program)) return unpacked;
  std::optional<fs::path> found;
  std::error_code ec;
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(unpacked, ec)) {
    if (entry.is_symlink(ec) || !entry.is_directory(ec)) return std::nullopt;
    ++folders;
    found = entry.path();
  }
  if (folders != 1 || !is_executable_file(*found / "bin" / program)) return std::nullopt;
  return found;
}

// Resource files of the install that the new version does not bring itself (the
// envelope-signing seed a packager or user put in "lib/<program>/") go over to the new tree, so an
// update never loses them. Copies, so the old tree stays whole until the swap.
Status carry_resource_files(const InstallLayout& layout, const fs::path& tree) {
  const fs::path relative = fs::path("lib") / layout.executable.filename();
  const fs::path from = layout.root / relative;
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return {};
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    const fs::path target = tree / relative / entry.path().filename();
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::copy_file(entry.path(), target, ec);
    if (ec) return make_error("update could not keep " + (relative / entry.path().filename()).string() + ": " + ec.message());
    fs::permissions(target, fs::status(entry.path(), ec).permissions(), ec);
  }
  return {};
}

}  // namespace

Result<InstallLayout> locate_tarball_install(const fs::path& executable) {
  std::error_code ec;
  const fs::path exe = fs::weakly_canonical(executable, ec);
  if (ec || exe.empty()) return make_error("this install cannot be updated in place");
  const auto text = exe.string();
  if (text.starts_with("/usr/") || owned_by_package(exe)) return make_error("updates come through the package manager");
  const fs::path bin = exe.parent_path();
  const fs::path root = bin.parent_path();
  if (bin.filename() != "bin" || root == root.root_path() || !is_executable_file(exe)) {
    return make_error("this install cannot be updated in place");
  }
  if (::access(root.c_str(), W_OK) != 0 || ::access(root.parent_path().c_str(), W_OK) != 0) {
    return make_error("this install cannot be updated in place");
  }
  return InstallLayout{root, exe};
}

fs::path staging_dir(const InstallLayout& layout) {
  return layout.root.parent_path() / ("." + layout.root.filename().string() + ".update");
}

fs::path previous_dir(const InstallLayout& layout) {
  return layout.root.parent_path() / (layout.root.filename().string() + ".previous");
}

Result<fs::path> prepare_staging(const InstallLayout& layout) {
  const fs::path staging = staging_dir(layout);
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec) return make_error("update staging folder cannot be cleared: " + ec.message());
  fs::create_directory(staging, ec);
  if (ec) return make_error("update staging folder cannot be made: " + ec.message());
  fs::permissions(staging, fs::perms::owner_all, ec);
  return staging;
}

Status install_artifact(const InstallLayout& layout, const MinisignKey& key, std::string_view signature_text,
                        const fs::path& artifact) {
  // Nothing is unpacked before the signature checks.
  if (auto verified = verify_minisign_file(key, signature_text, artifact); !verified) return verified;

  const fs::path unpacked = staging_dir(layout) / "unpacked";
  std::error_code ec;
  fs::remove_all(unpacked, ec);
  fs::create_directories(unpacked, ec);
  if (ec) return make_error("update archive could not be unpacked");
  const auto refuse = [&](Error error) -> Status {
    fs::remove_all(unpacked, ec);
    return error;
  };
  if (auto unpacked_ok = unpack_release_archive(artifact, unpacked); !unpacked_ok) return refuse(unpacked_ok.error());

  const auto tree = unpacked_tree(unpacked, layout.executable.filename());
  if (!tree) return refuse(make_error("update archive does not hold the program"));
  if (auto kept = carry_resource_files(layout, *tree); !kept) return refuse(kept.error());

  // The version before last has done its job: the running one started from the install.
  const fs::path previous = previous_dir(layout);
  fs::remove_all(previous, ec);
  if (::renameat2(AT_FDCWD, tree->c_str(), AT_FDCWD, layout.root.c_str(), RENAME_EXCHANGE) != 0) {
    return make_error("update could not be switched over: " + std::string(std::strerror(errno)));
  }
  // `tree` now holds the old version; keep it until the new one has started.
  if (::rename(tree->c_str(), previous.c_str()) != 0) fs::remove_all(*tree, ec);
  sync_folder(layout.root.parent_path());
  fs::remove_all(staging_dir(layout), ec);
  return {};
}

void finish_previous_update(const InstallLayout& layout) {
  std::error_code ec;
  fs::remove_all(previous_dir(layout), ec);
  fs::remove_all(staging_dir(layout), ec);
}

}  // namespace quorvel::updater
