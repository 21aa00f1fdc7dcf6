// Choosing the back end, and the process-wide store.
#include <mutex>

#include "secret_store/secret_store.hpp"

namespace quorvel::secret_store {

std::unique_ptr<SecretStore> open_secret_store(const std::filesystem::path& file_folder) {
  auto keyring = open_keyring_store();
  // The keyring's error text is dropped here; a failed open just leads to the file back end.
  if (keyring.ok()) return std::move(keyring).value();
  return open_file_store(file_folder);
}

SecretStore& app_secret_store(const std::filesystem::path& app_data_dir) {
  static std::mutex mutex;
  static std::unique_ptr<SecretStore> store;
  // Held while the store is opened, so threads making the first call together wait and get one
  // store. Later calls ignore app_data_dir.
  std::lock_guard lock(mutex);
  if (!store) store = open_secret_store(app_data_dir / kSecretFolderName);
  return *store;
}

}  // namespace quorvel::secret_store
