// The per-user secret store: small secrets (sign-in tokens, OAuth records) kept so that
// only the same user account can read them back.
//
// Two back ends behind one interface:
// - keyring: the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC...) reached
//   through libsecret on the session bus. Nothing is written to the file system by us.
// - file: one file per secret in a folder of mode 0700; each file is created with mode
//   0600 before its first byte is written and replaced atomically. Used when no session bus
//   or no keyring with a default collection answers.
//
// A secret is named by a namespace (the feature that owns it, e.g. "auth", "mcp_oauth")
// and a key within it. Both are UTF-8 text without NUL, non-empty. The value is any byte
// string (text in practice); it is returned in a SecretString that wipes itself.
//
// Failures are error values with the back end's text (the operating system's or the
// keyring's); no error text ever contains a secret value.
//
// Thread-safety: one store may be used from several threads at once; calls on one name
// from two threads race as "last write wins".
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "quorvel/result.hpp"
#include "quorvel/secret_string.hpp"

namespace quorvel::secret_store {

enum class Backend { keyring, file };

// The back end as the page names it: "keyring" or "files".
constexpr std::string_view storage_name(Backend backend) {
  return backend == Backend::keyring ? "keyring" : "files";
}

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret stored under (ns, key), or nullopt when there is none.
  virtual Result<std::optional<SecretString>> get(std::string_view ns, std::string_view key) = 0;
  // Stores `secret` under (ns, key), replacing any earlier value.
  virtual Status set(std::string_view ns, std::string_view key, std::string_view secret) = 0;
  // Removes the secret under (ns, key); a missing secret is no error.
  virtual Status remove(std::string_view ns, std::string_view key) = 0;

  virtual Backend backend() const = 0;
};

// Name of the keyring schema; stored with each item so that other tools can find ours.
inline constexpr std::string_view kKeyringSchemaName = "app.quorvel.Secret";
// Name of the file back end's folder inside the application data folder.
inline constexpr std::string_view kSecretFolderName = "secrets";

// Connects to the Secret Service on the session bus. Fails when there is no session bus,
// no service answers, or the service has no default collection (a keyring to store into).
// A locked default collection is accepted: the desktop asks the user to unlock it when an
// item is read or written, as for any other application.
Result<std::unique_ptr<SecretStore>> open_keyring_store();

// The file back end in `folder`. The folder (and missing parents) is created on first
// write; the folder itself gets mode 0700, and an existing one of ours is narrowed to 0700.
std::unique_ptr<SecretStore> open_file_store(std::filesystem::path folder);

// The keyring when one answers, else the file back end in `file_folder`.
std::unique_ptr<SecretStore> open_secret_store(const std::filesystem::path& file_folder);

// The store shared by the whole process: opened by the first call (keyring, else files in
// `app_data_dir`/"secrets"), the same object afterwards. Thread-safe. The back end is chosen
// once per run; a keyring that appears later is used from the next start.
SecretStore& app_secret_store(const std::filesystem::path& app_data_dir);

}  // namespace quorvel::secret_store
