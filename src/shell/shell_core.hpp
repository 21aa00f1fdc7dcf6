// The backend-independent heart of the shell: routes each page call either to a platform
// plugin (after the capability check) or to the application's invoke handler, and answers
// names nobody knows with "Command {} not found". Used by the WebKitGTK and the headless
// backends alike.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"

namespace quorvel::shell {

// The error of a call whose reply was released unanswered.
inline constexpr std::string_view kUnansweredCallText = "the call ended without an answer";

// Where a call comes from.
struct CallSource {
  std::string window_label;
  bool from_own_page = true;  // the page was served from the application origin
};

class ShellCore {
 public:
  ShellCore(std::shared_ptr<const AppContext> context, std::vector<std::unique_ptr<Plugin>> plugins,
            InvokeHandler handler, std::shared_ptr<const AppHandle> app);

  // Handles one call; the reply is answered exactly once (now or later).
  void handle_call(const CallSource& source, std::string command, Payload payload,
                   std::shared_ptr<ReplyHandle> reply, std::shared_ptr<ChannelSink> channels);

  // Handles one call message as the bridge script posts it (see page_call.hpp). A message
  // that cannot be read is answered with the reason; `reply_for` makes the reply of a call
  // id. Returns false only when the text carries no call id, so there is nobody to answer.
  bool handle_page_message(const CallSource& source, std::string_view text,
                           const std::function<std::shared_ptr<ReplyHandle>(std::uint64_t)>& reply_for,
                           std::shared_ptr<ChannelSink> channels);

  // Sends `payload` to every page callback subscribed to `event` ("plugin:event|listen"
  // with {event, handler: channel id}). Thread-safe.
  void emit(const std::string& event, const Json& payload);

  const AppContext& context() const { return *context_; }
  const std::shared_ptr<const AppHandle>& app() const { return app_; }

 private:
  std::shared_ptr<const AppContext> context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
  std::shared_ptr<const AppHandle> app_;

  struct Listener {
    std::string event;
    std::uint32_t channel = 0;
    std::weak_ptr<ChannelSink> sink;
  };
  Result<Json> handle_event_command(std::string_view command, const Json& args,
                                    const std::shared_ptr<ChannelSink>& channels);
  std::mutex listeners_mutex_;
  std::map<std::uint32_t, Listener> listeners_;
  std::uint32_t next_listener_ = 1;
};

// Replies that reach the page through a sink which may be gone; answering twice is ignored.
// A reply released without an answer (a task dropped, a body that broke its contract)
// answers with an error, so the page's call never waits forever.
class OnceReply : public ReplyHandle {
 public:
  explicit OnceReply(std::function<void(bool ok, std::string text)> deliver) : deliver_(std::move(deliver)) {}
  ~OnceReply() override;
  OnceReply(const OnceReply&) = delete;
  OnceReply& operator=(const OnceReply&) = delete;
  void resolve(std::string json_text) override { answer(true, std::move(json_text)); }
  void reject(std::string error_text) override { answer(false, std::move(error_text)); }
  bool answered() const;

 private:
  void answer(bool ok, std::string text);
  mutable std::mutex mutex_;
  bool done_ = false;
  std::function<void(bool, std::string)> deliver_;
};

}  // namespace quorvel::shell
