// The web search credentials of one settings profile ("local" or "remote"), kept in the
// per-user secret store under the namespace "search_credentials". The value is the page's
// JSON text of the three credential fields; the host only stores it.
//
// Failures: "search_credentials_profile_rejected" for another profile name,
// "search_credentials_too_large" for a value over 16,384 bytes, else the store's own text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"
#include "secret_store/secret_store.hpp"

namespace quorvel::app {

inline constexpr std::string_view kSearchCredentialsNamespace = "search_credentials";
inline constexpr std::size_t kMaxSearchCredentialsBytes = 16384;

// search_credentials_get: the stored text, or nullopt when there is none.
Result<std::optional<std::string>> get_search_credentials(secret_store::SecretStore& store, std::string_view profile);
// search_credentials_set: stores `value`; an empty value removes the record.
Status set_search_credentials(secret_store::SecretStore& store, std::string_view profile, std::string_view value);

}  // namespace quorvel::app
