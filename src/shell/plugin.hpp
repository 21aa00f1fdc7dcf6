// Platform plugins: named groups of built-in commands the page reaches as
// "plugin:<name>|<command>", after the capability check. A plugin answers synchronously
// on the event-loop thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"
#include "shell/invoke.hpp"

namespace quorvel::shell {

struct AppContext;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs `command` with the page's arguments. Unknown commands answer an error text.
  virtual Result<Json> call(std::string_view command, const Json& args, const AppHandle& app,
                            const AppContext& context) = 0;
  // Commands that answer later (a download, a network check) take the call here and answer
  // `reply` from any thread when done; `channels` carries the call's channel messages.
  // Returns false for commands that call() answers at once.
  virtual bool start(std::string_view /*command*/, const Json& /*args*/, const std::shared_ptr<ReplyHandle>& /*reply*/,
                     const std::shared_ptr<ChannelSink>& /*channels*/, const AppHandle& /*app*/,
                     const AppContext& /*context*/) {
    return false;
  }
};

}  // namespace quorvel::shell
