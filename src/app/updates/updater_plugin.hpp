// The platform's "updater" plugin on Linux: checks the signed update feed and replaces a
// tarball install in place (see updater/updater.hpp).
//
//   "plugin:updater|check" {}  -> null, or {rid, currentVersion, version, date, body, rawJson};
//       `rid` names the found update in the resource table ("plugin:resources|close" frees it).
//   "plugin:updater|download_and_install" {onEvent: channel, rid} -> null once installed; the
//       channel gets {"event":"Started","data":{"contentLength"}}, {"event":"Progress",
//       "data":{"chunkLength"}} per piece, then {"event":"Finished"}.
//
// Both run on the runtime's blocking pool and answer from there; the event loop never waits on
// the network. An install from a system package answers "updates come through the package
// manager". One install runs at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/dispatcher/async_runtime.hpp"
#include "shell/plugin.hpp"
#include "shell/resource_table.hpp"

namespace quorvel::app::updates {

struct UpdaterPluginSettings {
  std::string endpoint;  // the feed ("" = no in-app updates in this build)
  std::string pubkey;    // minisign public key (base64 of the key file)
  std::string ca_file;   // extra certificate authorities to trust ("" = the system's)
};

std::unique_ptr<shell::Plugin> make_updater_plugin(UpdaterPluginSettings settings,
                                                   std::shared_ptr<shell::ResourceTable> resources,
                                                   std::shared_ptr<AsyncRuntime> runtime);

// Once the program has started from a tarball install: drops the version an update replaced and
// any leftovers of an interrupted update. Does nothing for other installs.
void finish_previous_update_of(const std::filesystem::path& executable);

}  // namespace quorvel::app::updates
