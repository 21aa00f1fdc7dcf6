/*
 * Answers the page's updater commands, check and download_and_install, without blocking the
 * calling thread on network or disk work. A check fetches the feed on a worker, keeps the offer in
 * the shared resource table and gives the page its id; an install needs that id, so a check must
 * come first. Arguments are validated before a worker is started, and an atomic flag in the shared
 * state admits one install at a time. The worker downloads into a staging folder, installs from
 * there and reports progress over the page's channel, then settles the reply.
 */
#include "app/updates/updater_plugin.hpp"

#include <atomic>

#include "app/dispatcher/argument_reader.hpp"
#include "shell/app_context.hpp"
#include "updater/updater.hpp"

namespace quorvel::app::updates {
namespace {

using shell::Json;

// What the workers share with the plugin; they hold it, so it outlives a late task.
struct UpdaterState {
  // Written only in the plugin's constructor, before any worker exists, so workers read it without
  // a lock.
  UpdaterPluginSettings settings;
  std::shared_ptr<shell::ResourceTable> resources;
  // Set on the thread that accepts an install and cleared by the worker that ran it, hence atomic.
  std::atomic<bool> installing{false};
};

class UpdaterPlugin : public shell::Plugin {
 public:
  UpdaterPlugin(UpdaterPluginSettings settings, std::shared_ptr<shell::ResourceTable> resources,
                std::shared_ptr<AsyncRuntime> runtime)
      : state_(std::make_shared<UpdaterState>()), runtime_(std::move(runtime)) {
    state_->settings = std::move(settings);
    state_->resources = std::move(resources);
  }

  std::string_view name() const override { return "updater"; }

  // Always an error: this form has no reply handle to answer through later, which both commands
  // need, so they are served by start().
  Result<Json> call(std::string_view command, const Json&, const shell::AppHandle&, const shell::AppContext&) override {
    return make_error("updater|" + std::string(command) + " is not available in this build");
  }

  // Returning true means the reply has been taken over, even if it was rejected at once. False
  // leaves the reply untouched for an unknown command.
  bool start(std::string_view command, const Json& args, const std::shared_ptr<shell::ReplyHandle>& reply,
             const std::shared_ptr<shell::ChannelSink>& channels, const shell::AppHandle& app,
             const shell::AppContext& context) override {
    if (command == "check") {
      check(reply, app.paths().executable, context.package.version_text);
      return true;
    }
    if (command == "download_and_install") {
      download_and_install(args, reply, channels, app.paths().executable);
      return true;
    }
    return false;
  }

 private:
  static updater::UpdaterConfig config_for(const UpdaterPluginSettings& settings, const std::string& current_version) {
    updater::UpdaterConfig config;
    config.endpoint = settings.endpoint;
    config.pubkey = settings.pubkey;
    config.ca_file = settings.ca_file;
    config.current_version = current_version;
    return config;
  }

  void check(const std::shared_ptr<shell::ReplyHandle>& reply, const std::filesystem::path& executable,
             const std::string& current_version) {
    // Everything is captured by value because the task runs after check() has returned and its
    // reference parameters may be gone. It takes state_ rather than this, so it does not depend on
    // the plugin still existing.
    runtime_->spawn_blocking([state = state_, reply, executable, current_version] {
      // Without an install that can be replaced there is no point in asking for the feed, so this
      // comes first.
      if (auto located = updater::locate_tarball_install(executable); !located) {
        reply->reject(located.error_message());
        return;
      }
      auto offer = updater::fetch_update_feed(config_for(state->settings, current_version));
      if (!offer) {
        reply->reject(offer.error_message());
        return;
      }
      // A successful fetch with no offer means there is nothing newer; the page gets null, not an
      // error.
      if (!offer->has_value()) {
        reply->resolve("null");
        return;
      }
      auto kept = std::make_shared<updater::UpdateOffer>(std::move(**offer));
      Json metadata = Json::object();
      metadata["rid"] = state->resources->add(kept);
      metadata["currentVersion"] = current_version;
      metadata["version"] = kept->version;
      // Empty text in the offer reaches the page as null, so it need not tell "" from missing.
      metadata["date"] = kept->date.empty() ? Json(nullptr) : Json(kept->date);
      metadata["body"] = kept->body.empty() ? Json(nullptr) : Json(kept->body);
      // Exceptions are switched off for this parse, so unreadable text does not throw out of the
      // worker.
      metadata["rawJson"] = Json::parse(kept->raw_json, nullptr, false);
      reply->resolve(metadata.dump());
    });
  }

  void download_and_install(const Json& args, const std::shared_ptr<shell::ReplyHandle>& reply,
                            const std::shared_ptr<shell::ChannelSink>& channels,
                            const std::filesystem::path& executable) {
    const auto rid = args.find("rid");
    // The range is checked before narrowing to 32 bits: 4294967295 passes, while 4294967296 is
    // refused instead of wrapping round to id 0. Negative and fractional numbers fail the unsigned
    // test.
    if (rid == args.end() || !rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX) {
      reply->reject("invalid args `rid` for command `download_and_install`: expected a resource id");
      return;
    }
    auto offer = state_->resources->get<updater::UpdateOffer>(rid->get<std::uint32_t>());
    if (!offer) {
      reply->reject("resource id " + std::to_string(rid->get<std::uint64_t>()) + " is invalid");
      return;
    }
    const auto on_event = args.find("onEvent");
    // A missing, non-string or unparsable onEvent all end as nullopt and share the rejection
    // below.
    const auto channel_id = on_event != args.end() && on_event->is_string()
                                ? parse_channel_number(on_event->get<std::string>())
                                : std::nullopt;
    if (!channel_id) {
      reply->reject("invalid args `onEvent` for command `download_and_install`: expected a channel");
      return;
    }
    // exchange sets the flag and returns its old value in one step, so two calls cannot both see
    // false. It comes after the argument checks because their early returns would otherwise leave
    // the flag set with no worker to clear it.
    if (state_->installing.exchange(true)) {
      reply->reject("an update is already being installed");
      return;
    }
    const shell::Channel channel(*channel_id, channels);
    runtime_->spawn_blocking([state = state_, reply, channel, offer, executable] {
      auto done = install(state->settings, *offer, channel, executable);
      // Cleared before the reply is settled, so a page that retries as soon as it hears back is
      // not told that an install is still running.
      state->installing = false;
      if (done) {
        reply->resolve("null");
      } else {
        reply->reject(done.error_message());
      }
    });
  }

  // Runs on the worker and stops at the first failing step, returning its error. The key is parsed
  // before staging is prepared, so a malformed key costs no download.
  static Status install(const UpdaterPluginSettings& settings, const updater::UpdateOffer& offer,
                        const shell::Channel& channel, const std::filesystem::path& executable) {
    auto layout = updater::locate_tarball_install(executable);
    if (!layout) return layout.error();
    auto key = updater::parse_minisign_public_key(settings.pubkey);
    if (!key) return key.error();
    auto staging = updater::prepare_staging(*layout);
    if (!staging) return staging.error();
    const auto artifact = *staging / "artifact.tar.gz";
    updater::DownloadProgress progress{
        [&](std::uint64_t total) {
          Json data = Json::object();
          // A total of 0 is treated as unknown size: Started then carries empty data, while a
          // total of 1000 gives a contentLength of 1000.
          if (total > 0) data["contentLength"] = total;
          channel.send(Json{{"event", "Started"}, {"data", data}});
        },
        [&](std::uint64_t chunk) {
          channel.send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
        }};
    Status done = updater::download_artifact(offer, artifact, updater::FetchOptions{settings.ca_file}, progress);
    // Runs only on a complete download; the key and the offer's signature go in with the file, and
    // a mismatch comes back as the error.
    if (done) done = updater::install_artifact(*layout, *key, offer.signature, artifact);
    // Either failure removes the staging folder. The error code is dropped so that a failed
    // cleanup does not hide why the update failed.
    if (!done) {
      std::error_code ignored;
      std::filesystem::remove_all(*staging, ignored);
      return done;
    }
    // Sent only once the install has succeeded, and before the caller resolves the reply, so it is
    // the last message on the channel.
    channel.send(Json{{"event", "Finished"}});
    return {};
  }

  std::shared_ptr<UpdaterState> state_;
  std::shared_ptr<AsyncRuntime> runtime_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_updater_plugin(UpdaterPluginSettings settings,
                                                   std::shared_ptr<shell::ResourceTable> resources,
                                                   std::shared_ptr<AsyncRuntime> runtime) {
  return std::make_unique<UpdaterPlugin>(std::move(settings), std::move(resources), std::move(runtime));
}

// Does nothing when the executable is not part of a tarball install. Otherwise it removes the
// replaced version that an install leaves behind, so call it only once the new version has
// started.
void finish_previous_update_of(const std::filesystem::path& executable) {
  if (auto layout = updater::locate_tarball_install(executable)) updater::finish_previous_update(*layout);
}

}  // namespace quorvel::app::updates
