// Glue of the two search credential commands over the process-wide secret store.
#include "app/commands/search_credentials.hpp"
#include "app/dispatcher/command_body.hpp"

namespace quorvel::app {
namespace {

// The match is exact and case-sensitive: "Local" or an empty text is refused. Both functions below
// call this first, so no other name reaches the store as a key.
Status check_profile(std::string_view profile) {
  if (profile != "local" && profile != "remote") return make_error("search_credentials_profile_rejected");
  return {};
}

}  // namespace

Result<std::optional<std::string>> get_search_credentials(secret_store::SecretStore& store, std::string_view profile) {
  if (auto st = check_profile(profile); !st) return st.error();
  auto secret = store.get(kSearchCredentialsNamespace, profile);
  if (!secret.ok()) return secret.error();
  // A missing record is a success holding nullopt, kept apart from a failed read; the get command
  // turns it into null.
  if (!secret->has_value()) return std::optional<std::string>{};
  return std::optional<std::string>((*secret)->reveal());
}

Status set_search_credentials(secret_store::SecretStore& store, std::string_view profile, std::string_view value) {
  if (auto st = check_profile(profile); !st) return st;
  // The limit counts bytes, not characters, and is inclusive: 16,384 bytes pass and 16,385 fail.
  // An oversized value is refused before the store is touched, so the earlier record stays.
  if (value.size() > kMaxSearchCredentialsBytes) return make_error("search_credentials_too_large");
  if (value.empty()) return store.remove(kSearchCredentialsNamespace, profile);
  return store.set(kSearchCredentialsNamespace, profile, value);
}

void bind_search_commands(CommandBodies& bodies) {
  bodies.bind("search_credentials_get", [](CommandCall& call) -> CommandResult {
    auto& store = secret_store::app_secret_store(call.app().paths().app_data_dir);
    auto value = get_search_credentials(store, call.text("profile"));
    if (!value.ok()) return value.error();
    if (!value->has_value()) return Json(nullptr);
    // The first dereference opens the result and the second the optional, so both checks above
    // must come first.
    return Json(std::move(**value));
  });
  bodies.bind("search_credentials_set", [](CommandCall& call) -> CommandResult {
    auto& store = secret_store::app_secret_store(call.app().paths().app_data_dir);
    auto st = set_search_credentials(store, call.text("profile"), call.text("value"));
    if (!st.ok()) return st.error();
    return Json(nullptr);
  });
}

}  // namespace quorvel::app
