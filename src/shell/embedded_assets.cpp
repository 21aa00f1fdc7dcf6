/*
 * Finds embedded files by key, unpacks them, and gathers the hashes that belong to a document.
 * Each get decompresses into a fresh buffer, with no cache and no change to the table.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace quorvel::shell {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // The floor of 64 gives the doubling below a useful start: a 10-byte stream that unpacks to 200
  // bytes goes through 64, 128 and 256.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 64));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t produced = 0;
  for (;;) {
    std::size_t available_out = out.size() - produced;
    // Worked out anew on each pass because resize may move the buffer; the decoder itself advances
    // next_in and available_in.
    std::uint8_t* next_out = out.data() + produced;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;  // trailing bytes after the stream
      out.resize(produced);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or the stream ended early
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  auto it = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  // lower_bound gives the first key not less than the wanted one, so equality still has to be
  // checked.
  if (it == files.end() || it->key != key) return std::nullopt;
  return brotli_decompress(it->brotli);
}

std::vector<CspHash> EmbeddedAssetTable::hashes_for(std::string_view key) const {
  std::vector<CspHash> out = global_hashes;
  auto it = document_hashes.find(key);
  if (it != document_hashes.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

}  // namespace quorvel::shell
