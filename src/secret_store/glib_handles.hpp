// Thin owners for the GLib and libsecret handles the keyring back end uses.
// Private to the secret store.
#pragma once

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace quorvel::secret_store {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Collects a GError out-parameter: `GErrorOut err; call(..., err.out());`.
class GErrorOut {
 public:
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  std::string message() const { return raw_ != nullptr && raw_->message != nullptr ? raw_->message : "unknown error"; }
  ~GErrorOut() {
    if (raw_ != nullptr) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

}  // namespace quorvel::secret_store
