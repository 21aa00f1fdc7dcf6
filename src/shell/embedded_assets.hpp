// The page's files carried inside the executable: brotli streams keyed by URL path, with
// the SHA-256 hashes of the scripts that the shell adds to each document's
// Content-Security-Policy header. Read-only; any number of lookups may run at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

struct CspHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string source;  // "'sha256-<base64>'"
};

struct EmbeddedFile {
  std::string_view key;                    // "/index.html", "/assets/app.js", ...
  std::span<const std::uint8_t> brotli;    // one brotli stream
};

struct EmbeddedAssetTable {
  // Sorted by key (byte order), so lookup is a binary search.
  std::vector<EmbeddedFile> files;
  std::vector<CspHash> global_hashes;
  std::map<std::string, std::vector<CspHash>, std::less<>> document_hashes;

  // The decompressed file, or nullopt when the key is absent or its stream is broken.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // Global hashes in table order, then the document's own.
  std::vector<CspHash> hashes_for(std::string_view key) const;
};

// Decompresses one brotli stream; nullopt when it is not a complete, valid stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace quorvel::shell
