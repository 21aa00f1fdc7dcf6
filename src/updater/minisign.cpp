// minisign public keys and signatures, checked with OpenSSL's Ed25519 and BLAKE2b-512.
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "quorvel/codec.hpp"
#include "updater/updater.hpp"

using quorvel::codec::base64_decode;

namespace quorvel::updater {
namespace {

// minisign_file_text recognises a file by the first prefix. The second ends in a space because its
// length is also used to cut out the comment text that the global signature covers.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The result is a view into the caller's buffer and is valid only as long as that buffer.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits without copying, so `text` must outlive the result. Empty lines are dropped and one
// trailing '\r' is removed: "a\r\n\r\nb" gives {"a", "b"}. Callers can therefore rely on fixed
// line positions despite blank lines or a missing final newline.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The file text behind `text`: the text itself when it already is a minisign file, else its
// base64 decoding when that is one; nullopt otherwise.
std::optional<std::string> minisign_file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return std::nullopt;
  std::string file(decoded->begin(), decoded->end());
  // Trimming applies only to this test; the decoded text is returned as it is, and lines_of deals
  // with blank lines later.
  if (!trim(file).starts_with(kUntrusted)) return std::nullopt;
  return file;
}

// `signature` must point to at least 64 readable bytes, which both calls ensure by checking
// decoded sizes first. Failed setup counts as a failed verification.
bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, const std::uint8_t* signature,
                    const std::uint8_t* message, std::size_t length) {
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  // The digest argument is null because Ed25519 does its own hashing. This is also why the message
  // goes through the one-shot call below rather than in pieces.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, message, length) == 1;
}

// Used for signatures that are not prehashed: Ed25519 then needs the entire artifact in memory as
// its message.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("update artifact cannot be read");
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("update artifact cannot be read");
  return data;
}

// Used for prehashed signatures. The file is streamed in 64 KiB blocks, so memory use does not
// grow with the artifact, and the 64-byte digest becomes the signed message.
Result<std::vector<std::uint8_t>> blake2b512_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  MdCtx ctx(EVP_MD_CTX_new());
  if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
    return make_error("update artifact cannot be read");
  }
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last short read sets the stream's fail state but still delivers bytes, so gcount decides
    // what is hashed. A 100000-byte file gives 65536 bytes, then 34464, and the loop ends.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return make_error("update artifact cannot be read");
  std::vector<std::uint8_t> digest(64);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != 64) {
    return make_error("update artifact cannot be read");
  }
  return digest;
}

}  // namespace

// Accepts a public-key file, the base64 text of such a file, or the bare key line. The first two
// are reduced to their second non-empty line, so all three share the checks below.
Result<MinisignKey> parse_minisign_public_key(std::string_view text) {
  const Error invalid = make_error("invalid update public key");
  std::string key_line;
  if (auto file = minisign_file_text(text)) {
    const auto lines = lines_of(*file);
    if (lines.size() < 2) return invalid;
    key_line = std::string(lines[1]);
  } else {
    key_line = std::string(trim(text));
  }
  const auto raw = base64_decode(key_line);
  // The decoded line is 42 bytes: the two-byte tag "Ed", 8 bytes of key id and 32 bytes of public
  // key. The exact size check keeps both copies below in bounds.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return invalid;
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

// Succeeds only if two signatures by `key` hold: one over the artifact or its hash, and one over
// that signature plus the trusted comment. Format and key id are checked first, so a malformed or
// mismatched signature is refused without opening the artifact.
Status verify_minisign_file(const MinisignKey& key, std::string_view signature_text,
                            const std::filesystem::path& path) {
  const Error invalid = make_error("invalid update signature");
  const auto file = minisign_file_text(signature_text);
  if (!file) return invalid;
  // These are views into *file, which has to stay alive until the comment has been used.
  const auto lines = lines_of(*file);
  // untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[2].starts_with(kTrusted)) return invalid;
  const auto signature = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // 74 bytes are the 2-byte tag, 8-byte key id and 64-byte signature; the global line holds a bare
  // 64-byte signature.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) return invalid;
  // The case of the second letter selects the message: "ED" means the BLAKE2b-512 digest was
  // signed, "Ed" the file's own bytes.
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return invalid;
  // Comparing ids first gives a wrong key its own error instead of a general verification failure.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
    return make_error("update signature was made with another key");
  }
  const std::uint8_t* sig = signature->data() + 10;

  auto message = prehashed ? blake2b512_of_file(path) : read_file(path);
  if (!message) return message.error();
  if (!ed25519_verify(key.public_key, sig, message->data(), message->size())) {
    return make_error("update signature does not verify");
  }
  // The global signature binds the trusted comment to the signature.
  const auto comment = lines[2].substr(kTrusted.size());
  // The order must match what was signed: raw signature bytes, then the comment without prefix or
  // line ending. For "trusted comment: timestamp:1" that is 64 + 11 = 75 bytes.
  std::vector<std::uint8_t> bound(sig, sig + 64);
  bound.insert(bound.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key.public_key, global->data(), bound.data(), bound.size())) {
    return make_error("update signature does not verify");
  }
  return {};
}

}  // namespace quorvel::updater
