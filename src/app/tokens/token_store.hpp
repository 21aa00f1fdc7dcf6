// The sign-in token store: the access token and the refresh token that the page keeps
// across restarts, each behind a process-wide cache.
//
// Where a token lives: in the per-user secret store (the desktop keyring, else a 0600 file
// in a private folder; see secret_store/secret_store.hpp) under the namespace "auth" and the
// token's file name ("auth_access_token", "auth_refresh_token"). A plain file of that name
// in the application data folder, holding the token's text (as older installs wrote it), is
// still read when the secret store has no token, and is removed by the next set or clear,
// so no token stays on disk in the clear.
//
// Reading rules: a stored text is trimmed of Unicode white space at both ends; an empty
// result means "no token". A plain file that is not UTF-8 text fails the read.
//
// Errors are the operating system's or the keyring's text, never containing a token. No
// function here writes anything to a log or to standard error.
//
// Threads: the commands run on the event-loop thread one at a time; the cache's lock guards
// only the cached copy, file and keyring work happens outside it. The two token kinds are
// independent.
#pragma once

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "quorvel/result.hpp"
#include "quorvel/secret_string.hpp"
#include "secret_store/secret_store.hpp"

namespace quorvel::tokens {

inline constexpr std::string_view kAccessTokenFileName = "auth_access_token";
inline constexpr std::string_view kRefreshTokenFileName = "auth_refresh_token";
inline constexpr std::string_view kSecretNamespace = "auth";

// A cached token behind a lock that remembers a failed holder: when code running under the
// lock exits by an exception, the cache counts as poisoned and from then on every operation
// leaves the cached copy alone and works on the stored token alone. A cached token is
// always trimmed and non-empty.
class TokenCache {
 public:
  TokenCache() = default;
  TokenCache(const TokenCache&) = delete;
  TokenCache& operator=(const TokenCache&) = delete;

  // Runs fn(std::optional<SecretString>&) under the lock and returns true; returns false
  // without running it when the cache is poisoned. An exception leaving fn poisons the cache
  // and propagates.
  template <typename Fn>
  bool with_cache(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    PoisonOnUnwind guard(poisoned_);
    fn(token_);
    return true;
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }
  // Forgets an earlier failure (the cached copy is kept as it was).
  void clear_poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = false;
  }

 private:
  class PoisonOnUnwind {
   public:
    explicit PoisonOnUnwind(bool& flag) : flag_(flag), exceptions_(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions_) flag_ = true;
    }
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

   private:
    bool& flag_;
    int exceptions_;
  };

  mutable std::mutex mutex_;
  std::optional<SecretString> token_;
  bool poisoned_ = false;
};

// The managed states, registered empty at start-up, one per token kind.
class AuthTokenState : public TokenCache {};
class AuthRefreshTokenState : public TokenCache {};

// Where tokens are kept: the application data folder (for the plain token files) and the
// secret store.
struct TokenStorage {
  std::filesystem::path app_data_dir;
  secret_store::SecretStore& secrets;
};

// The application data folder, created with all missing parents, joined with `file_name`.
Result<std::filesystem::path> resolve_auth_token_path(const std::filesystem::path& app_data_dir,
                                                      std::string_view file_name);

// The stored token (secret store first, then a plain file at `path`), trimmed; nullopt
// when there is none or it is blank.
Result<std::optional<SecretString>> read_auth_token(secret_store::SecretStore& secrets,
                                                    const std::filesystem::path& path);
// Stores `token` in the secret store, then removes a plain file at `path`.
Status write_auth_token(secret_store::SecretStore& secrets, const std::filesystem::path& path,
                        std::string_view token);
// Removes the token from the secret store and a plain file at `path`; missing is no error.
Status remove_auth_token(secret_store::SecretStore& secrets, const std::filesystem::path& path);

// The command bodies, shared by both token kinds: `file_name` picks the kind.
// get: the cached token, else the stored one (not cached); nullopt when there is none.
Result<std::optional<SecretString>> get_token(TokenCache& cache, const TokenStorage& storage,
                                              std::string_view file_name);
// set: stores the trimmed token and caches it; a blank token clears instead. A failure
// leaves the cache as it was.
Status set_token(TokenCache& cache, const TokenStorage& storage, std::string_view file_name,
                 std::string_view token);
// clear: empties the cache and removes the stored token.
Status clear_token(TokenCache& cache, const TokenStorage& storage, std::string_view file_name);

// The six commands.
Result<std::optional<SecretString>> auth_get_access_token(AuthTokenState& state, const TokenStorage& storage);
Status auth_set_access_token(AuthTokenState& state, const TokenStorage& storage, std::string_view token);
Status auth_clear_access_token(AuthTokenState& state, const TokenStorage& storage);
Result<std::optional<SecretString>> auth_get_refresh_token(AuthRefreshTokenState& state,
                                                           const TokenStorage& storage);
Status auth_set_refresh_token(AuthRefreshTokenState& state, const TokenStorage& storage, std::string_view token);
Status auth_clear_refresh_token(AuthRefreshTokenState& state, const TokenStorage& storage);

}  // namespace quorvel::tokens
