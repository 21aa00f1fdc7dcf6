// The shell without a window: the same call routing (capability check, plugins, dispatcher,
// "Command {} not found") and the same setup hook, driven directly by tests.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.hpp"
#include "shell/shell_core.hpp"

namespace quorvel::shell {

class HeadlessShell {
 public:
  HeadlessShell(Builder& builder, std::shared_ptr<const AppContext> context, AppPaths paths);
  ~HeadlessShell();

  // Runs the setup hook once, as the event loop would when it is ready.
  Status start();

  struct Answer {
    bool ok = false;
    std::string text;  // the JSON text of the result, or the error text
  };
  // Makes one call as the page would and waits for its answer.
  Answer call(const std::string& command, Payload payload, const CallSource& source = {"main", true});

  // Posts one call message as the window's bridge script would (the text the page sends) and
  // waits for its answer; std::nullopt when the text carries no call id.
  std::optional<Answer> post_message(std::string_view text, const CallSource& source = {"main", true});

  // Messages a channel received so far, in delivery order (JSON texts).
  std::vector<std::string> channel_messages(std::uint32_t channel_id) const;
  // Waits until the channel has at least `count` messages.
  void wait_for_channel(std::uint32_t channel_id, std::size_t count) const;

  // As the window does when files are dropped on it.
  void emit(const std::string& event, const Json& payload) { core_->emit(event, payload); }

  const AppHandle& app() const;
  int exit_code() const;

 private:
  class Handle;
  class Sink;
  std::shared_ptr<Handle> handle_;
  std::shared_ptr<Sink> sink_;
  std::unique_ptr<ShellCore> core_;
  SetupHook setup_;
};

}  // namespace quorvel::shell
