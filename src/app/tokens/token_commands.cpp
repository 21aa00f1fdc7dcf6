// The six token commands over one cache and the stored token.
#include "app/tokens/token_store.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::tokens {

// The cached token is copied out under the lock, so the stored token is read after the lock is
// released. A poisoned cache never runs the lambda; cached then stays empty and the call falls
// through to the store.
Result<std::optional<SecretString>> get_token(TokenCache& cache, const TokenStorage& storage,
                                              std::string_view file_name) {
  std::optional<SecretString> cached;
  cache.with_cache([&](std::optional<SecretString>& token) {
    if (token.has_value() && !token->empty()) cached = *token;
  });
  if (cached.has_value()) return cached;

  auto path = resolve_auth_token_path(storage.app_data_dir, file_name);
  if (!path.ok()) return path.error();
  return read_auth_token(storage.secrets, *path);
}

Status set_token(TokenCache& cache, const TokenStorage& storage, std::string_view file_name,
                 std::string_view token) {
  const std::string_view trimmed = utf8::trim_white_space(token);
  // Blank input such as "  " trims to nothing and takes the clear path, so an empty token is
  // neither stored nor cached.
  if (trimmed.empty()) return clear_token(cache, storage, file_name);

  auto path = resolve_auth_token_path(storage.app_data_dir, file_name);
  if (!path.ok()) return path.error();
  // The store is written before the cache, so a failure here returns with the old cached token
  // still in place.
  if (auto st = write_auth_token(storage.secrets, *path, trimmed); !st) return st;

  // The copy is made before locking: if it throws, the cache is not poisoned, and only a move runs
  // under the lock.
  SecretString fresh(trimmed);
  // The result is ignored on purpose: with a poisoned cache the token is already stored, and
  // get_token reads it from there.
  cache.with_cache([&](std::optional<SecretString>& cached) { cached = std::move(fresh); });
  return {};
}

Status clear_token(TokenCache& cache, const TokenStorage& storage, std::string_view file_name) {
  // The cache is emptied first, so the copy in memory is gone even when the path or the removal
  // below fails; a later get may then still find the stored token.
  cache.with_cache([](std::optional<SecretString>& cached) { cached.reset(); });
  auto path = resolve_auth_token_path(storage.app_data_dir, file_name);
  if (!path.ok()) return path.error();
  return remove_auth_token(storage.secrets, *path);
}

// Each kind has its own state type, so handing the refresh cache to an access command does not
// compile.
Result<std::optional<SecretString>> auth_get_access_token(AuthTokenState& state, const TokenStorage& storage) {
  return get_token(state, storage, kAccessTokenFileName);
}
Status auth_set_access_token(AuthTokenState& state, const TokenStorage& storage, std::string_view token) {
  return set_token(state, storage, kAccessTokenFileName, token);
}
Status auth_clear_access_token(AuthTokenState& state, const TokenStorage& storage) {
  return clear_token(state, storage, kAccessTokenFileName);
}
Result<std::optional<SecretString>> auth_get_refresh_token(AuthRefreshTokenState& state,
                                                           const TokenStorage& storage) {
  return get_token(state, storage, kRefreshTokenFileName);
}
Status auth_set_refresh_token(AuthRefreshTokenState& state, const TokenStorage& storage, std::string_view token) {
  return set_token(state, storage, kRefreshTokenFileName, token);
}
Status auth_clear_refresh_token(AuthRefreshTokenState& state, const TokenStorage& storage) {
  return clear_token(state, storage, kRefreshTokenFileName);
}

}  // namespace quorvel::tokens
