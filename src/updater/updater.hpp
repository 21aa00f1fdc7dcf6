// In-place updates of a tarball install: the signed update feed, minisign signatures,
// the download and the switch-over.
//
// Flow: fetch_update_feed() reads the feed over https and answers the entry for this
// platform when it is newer than the running version; download_artifact() streams the
// artifact into a staging folder beside the install, checking its size and SHA-256 as it
// goes; install_artifact() checks the minisign signature, unpacks the archive next to the
// install and swaps the two folders in one atomic rename. Nothing touches the installed
// folder before the signature, the size and the hash have all been checked, and a failure
// at any step (a full disk, a cut connection, a killed process) leaves it as it was.
//
// Every function answers an error value with a readable text; none throws. The functions
// block and are meant for a worker thread; they share no state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"

namespace quorvel::updater {

// The platform key of this build's artifacts in the feed and in the release manifest.
inline constexpr std::string_view kLinuxPlatformKey = "desktop-linux-x86_64";

struct UpdaterConfig {
  // The feed's https address ("" = updates are not configured).
  std::string endpoint;
  // The minisign public key: the base64 text of a minisign public-key file (152 characters),
  // the key file's text itself, or its base64 key line.
  std::string pubkey;
  // An extra PEM file of certificate authorities to trust (tests); "" = the system's store.
  std::string ca_file;
  // The running version, against which feed entries count as newer.
  std::string current_version;
  std::string platform_key = std::string(kLinuxPlatformKey);
};

// ---- minisign -----------------------------------------------------------------------

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Reads a public key in any of the forms UpdaterConfig::pubkey accepts.
// Errors: "invalid update public key".
Result<MinisignKey> parse_minisign_public_key(std::string_view text);

// Checks a minisign signature (the base64 text of a .minisig file, or that file's text) over
// the file at `path`: the key id, the signature (over the file, or over its BLAKE2b-512
// hash for prehashed signatures) and the global signature over the trusted comment.
// Errors: "invalid update signature", "update signature was made with another key",
// "update signature does not verify".
Status verify_minisign_file(const MinisignKey& key, std::string_view signature_text,
                            const std::filesystem::path& path);

// ---- feed ---------------------------------------------------------------------------

// One installable update for this platform.
struct UpdateOffer {
  std::string version;
  std::string date;   // RFC 3339 text or ""
  std::string body;   // release notes or ""
  std::string url;    // https address of the artifact
  std::string signature;
  std::uint64_t size = 0;
  std::string sha256_hex;
  std::string raw_json;  // the feed as served
};

// Compares dotted numeric versions ("0.29.2"); nullopt when either does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Reads a feed document:
//   {"version", "notes"?, "pub_date"?, "platforms": {"<key>": {"url", "signature", "size", "sha256"}}}
// ("sha256": 64 hexadecimal digits; anything else makes the entry incomplete)
// Answers the offer when the feed's version is newer than `current_version`, nullopt when it is
// not. Errors: "update feed is not valid JSON", "update feed has no valid version",
// "update feed has no entry for <key>", "update feed entry for <key> is incomplete",
// "update artifact address must be https".
Result<std::optional<UpdateOffer>> parse_update_feed(std::string_view json_text, std::string_view platform_key,
                                                     std::string_view current_version);

// ---- transfer -----------------------------------------------------------------------

struct FetchOptions {
  std::string ca_file;
  long timeout_seconds = 60;
};

// GETs an https address (any other scheme is refused: "update address must be https") and
// answers the body (at most 1 MiB). Errors carry the transport's text or the HTTP status.
Result<std::string> fetch_https_text(const std::string& url, const FetchOptions& options);

// Reads the feed at config.endpoint and answers the offer for this platform (nullopt: none newer).
Result<std::optional<UpdateOffer>> fetch_update_feed(const UpdaterConfig& config);

// Called as bytes arrive: first with the announced total (0 when unknown), then once per piece.
struct DownloadProgress {
  std::function<void(std::uint64_t content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
};

// Streams the offer's artifact to `target` (created new, mode 0600), refusing to go past the
// announced size, then checks the size and the SHA-256. On any failure `target` is removed.
// Errors: "update download failed: <reason>", "update artifact size does not match",
// "update artifact hash does not match".
Status download_artifact(const UpdateOffer& offer, const std::filesystem::path& target,
                         const FetchOptions& options, const DownloadProgress& progress);

// ---- install ------------------------------------------------------------------------

// A tarball install: `root` holds "bin/quorvel"; its parent folder is where staging folders
// and the kept previous version live.
struct InstallLayout {
  std::filesystem::path root;
  std::filesystem::path executable;  // root / "bin" / "quorvel"
};

// The install that holds `executable`, when it is one the updater may replace: a folder
// "<root>/bin/<exe>" whose root and parent the user can write, and which no package manager
// owns. Errors: "updates come through the package manager" for a system package (or any
// install under /usr), "this install cannot be updated in place" otherwise.
Result<InstallLayout> locate_tarball_install(const std::filesystem::path& executable);

// Where staging for `layout` happens: "<parent>/.<root name>.update".
std::filesystem::path staging_dir(const InstallLayout& layout);
// Where the replaced version is kept until the new one has started: "<root>.previous".
std::filesystem::path previous_dir(const InstallLayout& layout);

// Empties (or creates) the staging folder, dropping what an interrupted update left there,
// and answers it. The artifact is downloaded into it.
Result<std::filesystem::path> prepare_staging(const InstallLayout& layout);

// What one release archive may unpack to.
struct UnpackLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_bytes = std::uint64_t{1} << 30;  // 1 GiB of file contents
};

// Unpacks a gzip-compressed tar archive into the existing, empty folder `into`, entry by entry:
// only folders and regular files, each named inside `into`; modes reduced to 0755 (folders and
// executables) or 0644; at most `limits`. Stops at the first refusal, leaving what it wrote (the
// caller removes the folder). Errors: "update archive could not be unpacked[: <reason>]",
// "update archive entry is outside the install: <name>", "update archive entry is not a file or
// folder: <name>", "update archive holds more than <n> entries", "update archive unpacks to more
// than <n> bytes", "update archive entry could not be written: <name>: <reason>".
Status unpack_release_archive(const std::filesystem::path& archive, const std::filesystem::path& into,
                              const UnpackLimits& limits = {});

// Checks the signature of the downloaded artifact, unpacks it into the staging folder, checks
// the unpacked tree (one top folder holding bin/quorvel, or bin/quorvel at the top), and swaps
// it with the install in one atomic exchange. The old tree moves to previous_dir(). Files of the
// install's "lib/<program>/" that the new tree lacks (the envelope-signing seed) are copied into
// it first, so an update keeps them.
// A refused archive leaves the install as it was and nothing unpacked behind.
// Errors: the signature's texts, unpack_release_archive's texts,
// "update archive does not hold the program", "update could not keep <file>: <reason>",
// "update could not be switched over: <reason>".
Status install_artifact(const InstallLayout& layout, const MinisignKey& key, std::string_view signature_text,
                        const std::filesystem::path& artifact);

// Called once the program has started from `layout`: removes the kept previous version and
// whatever an interrupted update left in the staging folder. Best effort.
void finish_previous_update(const InstallLayout& layout);

}  // namespace quorvel::updater
