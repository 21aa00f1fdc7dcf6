/*
 * Loads the optional signing seed at start-up and hands the resulting key, or none, to the managed
 * client state.
 */
#include "app/run/run_app.hpp"
#include "app/run/signing_seed.hpp"

#if QUORVEL_HAS_KIV_CLIENT_COMMANDS
#include "kiv_client/sign/kiv_client_state.hpp"
#endif

namespace quorvel::app {

Status setup_app(const shell::AppHandle& app, const std::optional<std::filesystem::path>& fallback_dir) {
  std::optional<EnvelopeSigningKey> key;
  if (auto seed_text = load_envelope_signing_seed(app.paths().resource_dir, fallback_dir)) {
    auto loaded = load_envelope_signing_key(*seed_text);
    secure_wipe(seed_text->data(), seed_text->size());
    // A malformed seed fails the setup, while an absent one leaves key empty and the setup goes
    // on.
    if (!loaded) return loaded.error();
    key = std::move(loaded).value();
  }
#if QUORVEL_HAS_KIV_CLIENT_COMMANDS
  app.states().manage("KivClientState", kiv_client::make_kiv_client_state(std::move(key)));
#endif
  return {};
}

}  // namespace quorvel::app
