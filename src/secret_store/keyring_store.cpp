// The keyring back end: items of one schema in the Secret Service's default collection,
// reached through libsecret's synchronous calls (each runs its own main context, so they
// may be called from any thread, the event-loop thread included).
#include <string>

#include "secret_store/glib_handles.hpp"
#include "secret_store/secret_name.hpp"
#include "secret_store/secret_store.hpp"

namespace quorvel::secret_store {
namespace {

constexpr char kNamespaceAttribute[] = "namespace";
constexpr char kKeyAttribute[] = "key";
constexpr char kContentType[] = "text/plain";

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      kKeyringSchemaName.data(),
      SECRET_SCHEMA_NONE,
      {
          {kNamespaceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

Error keyring_error(const char* what, const GErrorOut& err) {
  return make_error(std::string("keyring: ") + what + ": " + err.message());
}

class KeyringSecretStore final : public SecretStore {
 public:
  Result<std::optional<SecretString>> get(std::string_view ns, std::string_view key) override {
    if (auto st = check_secret_name(ns, key); !st) return st.error();
    const std::string ns_text(ns), key_text(key);
    GErrorOut err;
    SecretValuePtr value(secret_password_lookup_binary_sync(schema(), nullptr, err.out(), kNamespaceAttribute,
                                                            ns_text.c_str(), kKeyAttribute, key_text.c_str(),
                                                            nullptr));
    if (err) return keyring_error("lookup failed", err);
    if (!value) return std::optional<SecretString>();
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return std::optional<SecretString>(SecretString(std::string_view(data, length)));
  }

  Status set(std::string_view ns, std::string_view key, std::string_view secret) override {
    if (auto st = check_secret_name(ns, key); !st) return st;
    const std::string ns_text(ns), key_text(key);
    const std::string label = "Quorvel " + ns_text + " " + key_text;
    SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType));
    GErrorOut err;
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, err.out(), kNamespaceAttribute,
        ns_text.c_str(), kKeyAttribute, key_text.c_str(), nullptr);
    if (err || !stored) return keyring_error("store failed", err);
    return {};
  }

  Status remove(std::string_view ns, std::string_view key) override {
    if (auto st = check_secret_name(ns, key); !st) return st;
    const std::string ns_text(ns), key_text(key);
    GErrorOut err;
    // FALSE without an error means there was nothing to remove.
    secret_password_clear_sync(schema(), nullptr, err.out(), kNamespaceAttribute, ns_text.c_str(), kKeyAttribute,
                               key_text.c_str(), nullptr);
    if (err) return keyring_error("remove failed", err);
    return {};
  }

  Backend backend() const override { return Backend::keyring; }
};

// Whether a session bus is announced: its address in the environment, or the per-user bus
// socket in the runtime folder. Without one, GDBus would try to autolaunch a bus of its own
// (for an X display), which must not happen just to look for a keyring.
bool session_bus_announced() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  const std::string socket = std::string(runtime) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace

Result<std::unique_ptr<SecretStore>> open_keyring_store() {
  if (!session_bus_announced()) return make_error("keyring: no session bus");
  GErrorOut err;
  GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, err.out()));
  if (!service) return keyring_error("no Secret Service on the session bus", err);
  GErrorOut alias_err;
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                       alias_err.out()));
  if (alias_err) return keyring_error("no default collection", alias_err);
  if (!collection) return make_error("keyring: the Secret Service has no default collection");
  return std::unique_ptr<SecretStore>(std::make_unique<KeyringSecretStore>());
}

}  // namespace quorvel::secret_store
