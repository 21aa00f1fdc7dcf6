// Checks and file names for secret names (namespace, key). Private to the secret store.
#pragma once

#include <string>
#include <string_view>

#include "quorvel/result.hpp"

namespace quorvel::secret_store {

// Both parts non-empty UTF-8 text without NUL.
Status check_secret_name(std::string_view ns, std::string_view key);

// The file back end's file name for a name: 64 lower-case hex digits, the SHA-256 of
// ns, a NUL byte and key. Fixed length whatever the key, and no path characters.
std::string secret_file_name(std::string_view ns, std::string_view key);

}  // namespace quorvel::secret_store
