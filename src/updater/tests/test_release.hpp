// Test-only helpers: a throwaway minisign signer, fake install trees and archives, and the
// development server over https with a throwaway certificate authority.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel/atomic_file.hpp"
#include "quorvel/child_process.hpp"
#include "quorvel/codec.hpp"

namespace quorvel::updater::testing {
using codec::Bytes;
using codec::base64_decode;
using codec::base64_encode;
namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline void run_or_throw(const std::string& program, std::vector<std::string> args) {
  ChildSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto child = ChildProcess::spawn(spec);
  if (!child) throw std::runtime_error(program + ": " + child.error_message());
  const auto exit = child->wait_for(std::chrono::minutes(2));
  if (!exit || !exit->exited || exit->code != 0) throw std::runtime_error(program + " failed");
}

// A minisign key pair made for one test.
class TestSigner {
 public:
  TestSigner() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &raw);
    key_.reset(raw);
    for (std::size_t i = 0; i < key_id_.size(); ++i) key_id_[i] = static_cast<std::uint8_t>(std::rand());
  }

  void set_key_id(std::array<std::uint8_t, 8> id) { key_id_ = id; }
  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

  // The base64 text of the public-key file, as the updater's setting holds it.
  std::string public_key_setting() const {
    std::array<std::uint8_t, 32> pk{};
    std::size_t length = pk.size();
    EVP_PKEY_get_raw_public_key(key_.get(), pk.data(), &length);
    Bytes line{'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), pk.begin(), pk.end());
    std::string id_hex;
    for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) {
      static const char* digits = "0123456789ABCDEF";
      id_hex += digits[*it >> 4];
      id_hex += digits[*it & 15];
    }
    const std::string file = "untrusted comment: minisign public key " + id_hex + "\n" + base64_encode(line) + "\n";
    return base64_encode(Bytes(file.begin(), file.end()));
  }

  // The base64 text of a .minisig file over `data` (prehashed with BLAKE2b-512, or not).
  std::string sign(std::string_view data, bool prehashed = true,
                   const std::string& trusted_comment = "timestamp:1 file:quorvel.tar.gz") const {
    Bytes message(data.begin(), data.end());
    if (prehashed) {
      message.assign(64, 0);
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), message.data(), &n, EVP_blake2b512(), nullptr);
    }
    const Bytes signature = raw_sign(message);
    Bytes line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    Bytes bound = signature;
    bound.insert(bound.end(), trusted_comment.begin(), trusted_comment.end());
    const std::string file = "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
                             "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(raw_sign(bound)) + "\n";
    return base64_encode(Bytes(file.begin(), file.end()));
  }

 private:
  Bytes raw_sign(const Bytes& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    Bytes out(64);
    std::size_t length = out.size();
    EVP_DigestSign(ctx.get(), out.data(), &length, message.data(), message.size());
    return out;
  }
  struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  };
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
  std::array<std::uint8_t, 8> key_id_{};
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-updater-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string sha256_hex(std::string_view data) {
  std::uint8_t digest[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  return codec::hex_encode(std::span<const std::uint8_t>(digest, 32));
}

// A fake install tree: <root>/bin/quorvel (a script that prints `version`) and a data file.
inline void make_install_tree(const fs::path& root, const std::string& version) {
  write_text(root / "bin" / "quorvel", "#!/bin/sh\necho " + version + "\n");
  fs::permissions(root / "bin" / "quorvel", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  write_text(root / "share" / "quorvel" / "VERSION", version + "\n");
}

// quorvel-<version>.tar.gz holding one top folder "quorvel-<version>" with a fake tree.
inline fs::path make_release_tarball(const fs::path& work, const std::string& version) {
  const std::string top = "quorvel-" + version;
  make_install_tree(work / "tree" / top, version);
  const fs::path out = work / (top + ".tar.gz");
  run_or_throw("tar", {"--create", "--gzip", "--file", out.string(), "--directory", (work / "tree").string(), top});
  return out;
}

// One entry of a hand-made archive: any type, mode and name, as a hostile archive may hold.
struct ArchiveEntry {
  std::string name;
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFBLK, AE_IFCHR, AE_IFIFO
  unsigned mode = 0644;
  std::string content;      // regular files
  std::string link;         // AE_IFLNK: the target; with `hard`, a hard link to that name
  bool hard = false;
  std::uint64_t repeat = 1;  // the content written this many times (large files, few bytes here)
  std::uint64_t sparse_size = 0;  // not 0: a sparse file of this size, the content its only data (at 0)
};

// A gzip-compressed tar archive of `entries`, written with libarchive (tar itself would refuse
// some of them).
inline void write_archive(const fs::path& out, const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  if (archive_write_open_filename(a.get(), out.c_str()) != ARCHIVE_OK) throw std::runtime_error("archive open");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    if (e.hard) {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_hardlink(entry.get(), e.link.c_str());
    } else {
      archive_entry_set_filetype(entry.get(), e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entry.get(), e.link.c_str());
      if (e.type == AE_IFBLK || e.type == AE_IFCHR) archive_entry_set_rdev(entry.get(), 0x0801);
      if (e.type == AE_IFREG) archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size() * e.repeat));
      if (e.sparse_size != 0) {
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.sparse_size));
        archive_entry_sparse_add_entry(entry.get(), 0, static_cast<la_int64_t>(e.content.size()));
      }
    }
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error("archive header");
    if (e.type == AE_IFREG && !e.hard) {
      for (std::uint64_t i = 0; i < e.repeat; ++i) archive_write_data(a.get(), e.content.data(), e.content.size());
    }
  }
  archive_write_close(a.get());
}

// The development server over https, serving `releases_dir`; its certificate authority is in
// ca_file(). Stopped with the object.
class HttpsDevServer {
 public:
  explicit HttpsDevServer(const fs::path& work, const fs::path& releases_dir) {
    certs_ = work / "certs";
    run_or_throw("bash", {std::string(QUORVEL_SOURCE_DIR) + "/tools/devserver/make-test-certificates.sh", certs_.string()});
    ChildSpec spec;
    spec.program = QUORVEL_NODE;
    spec.args = {std::string(QUORVEL_SOURCE_DIR) + "/tools/devserver/main.js", "--no-local-models",
                 "--state-dir", (work / "state").string(), "--releases-dir", releases_dir.string(),
                 "--tls-cert", (certs_ / "server.pem").string(), "--tls-key", (certs_ / "server.key").string()};
    spec.stdout_mode = ChildStream::kPipe;
    auto child = ChildProcess::spawn(spec);
    if (!child) throw std::runtime_error("devserver: " + child.error_message());
    child_ = std::make_unique<ChildProcess>(std::move(child).value());
    out_ = child_->take_stdout();
    std::string line;
    char c = 0;
    while (::read(out_.get(), &c, 1) == 1 && c != '\n') line += c;
    const auto at = line.find("https://");
    if (at == std::string::npos) throw std::runtime_error("devserver did not start: " + line);
    url_ = line.substr(at);
  }
  const std::string& url() const { return url_; }
  std::string ca_file() const { return (certs_ / "ca.pem").string(); }

 private:
  fs::path certs_;
  std::unique_ptr<ChildProcess> child_;
  UniqueFd out_;
  std::string url_;
};

}  // namespace quorvel::updater::testing
