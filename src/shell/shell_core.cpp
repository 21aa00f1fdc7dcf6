/*
 * Sorts a page's calls by the command's name. A message is read into a call, its reply is made
 * from the call id, and a name starting with "plugin:" goes to the built-in event commands or to a
 * plugin, while other names go to the application's handler. The listen command fills a listener
 * table that emit later reads, so one mutex guards it. OnceReply passes on the first answer it
 * gets and sends an error if it is destroyed without one.
 */
#include "shell/shell_core.hpp"

#include <cstdint>

#include "shell/page_call.hpp"

namespace quorvel::shell {

ShellCore::ShellCore(std::shared_ptr<const AppContext> context, std::vector<std::unique_ptr<Plugin>> plugins,
                     InvokeHandler handler, std::shared_ptr<const AppHandle> app)
    : context_(std::move(context)), plugins_(std::move(plugins)), handler_(std::move(handler)), app_(std::move(app)) {}

void ShellCore::handle_call(const CallSource& source, std::string command, Payload payload,
                            std::shared_ptr<ReplyHandle> reply, std::shared_ptr<ChannelSink> channels) {
  constexpr std::string_view kPluginPrefix = "plugin:";
  if (command.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
    // Checked before the plugin is looked up, so a refused call gets the same text whether or not
    // the plugin exists.
    if (!platform_command_allowed(context_->acl, command, source.window_label, source.from_own_page)) {
      reply->reject(command + " not allowed. Command not found or not allowed by the window's capability");
      return;
    }
    // In "plugin:event|listen" the prefix is 7 long and the bar is at index 12, so the name is the
    // 5 characters "event" and the command is "listen".
    const auto bar = command.find('|');
    const auto plugin_name = std::string_view(command).substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
    const auto plugin_command = std::string_view(command).substr(bar + 1);
    const Json args = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : Json::object();
    Result<Json> result = make_error(std::string(plugin_name) + " is not available in this build");
    if (plugin_name == "event") {
      result = handle_event_command(plugin_command, args, channels);
    } else {
      for (auto& plugin : plugins_) {
        if (plugin->name() == plugin_name) {
          // When start returns true the plugin has taken over the reply, so nothing more is
          // answered here. On false, call gives a result that is answered below.
          if (plugin->start(plugin_command, args, reply, channels, *app_, *context_)) return;
          result = plugin->call(plugin_command, args, *app_, *context_);
          break;
        }
      }
    }
    if (result.ok()) {
      // Text that is not valid UTF-8 gets replacement characters; by default dump would throw on
      // it.
      reply->resolve(result.value().dump(-1, ' ', false, Json::error_handler_t::replace));
    } else {
      reply->reject(result.error_message());
    }
    return;
  }
  InvokeRequest request{command, std::move(payload), reply, app_, std::move(channels)};
  if (!handler_ || !handler_(std::move(request))) reply->reject("Command " + command + " not found");
}

bool ShellCore::handle_page_message(const CallSource& source, std::string_view text,
                                    const std::function<std::shared_ptr<ReplyHandle>(std::uint64_t)>& reply_for,
                                    std::shared_ptr<ChannelSink> channels) {
  auto call = read_page_call(text);
  if (!call) return false;
  auto reply = reply_for(call->id);
  if (!call->error.empty()) {
    reply->reject(std::move(call->error));
    return true;
  }
  handle_call(source, std::move(call->command), std::move(call->payload), std::move(reply), std::move(channels));
  return true;
}

Result<Json> ShellCore::handle_event_command(std::string_view command, const Json& args,
                                             const std::shared_ptr<ChannelSink>& channels) {
  if (command == "listen") {
    const auto event = args.find("event");
    const auto handler = args.find("handler");
    // Arguments that are not an object also end here, since find gives end() for them. The id is
    // read as 64 bits, so 4294967296 is refused instead of being cut down to 0.
    if (event == args.end() || !event->is_string() || handler == args.end() || !handler->is_number_integer() ||
        handler->get<std::int64_t>() < 0 || handler->get<std::int64_t>() > UINT32_MAX) {
      return make_error("invalid args for command `listen`: expected `event` (a string) and `handler` (a channel id)");
    }
    std::lock_guard lock(listeners_mutex_);
    const std::uint32_t id = next_listener_++;
    // The sink is held weakly, so a subscription does not keep a replaced page's sink alive.
    listeners_[id] = Listener{event->get<std::string>(), handler->get<std::uint32_t>(), channels};
    return Json(id);
  }
  if (command == "unlisten") {
    const auto id = args.find("eventId");
    if (id != args.end() && id->is_number_integer() && id->get<std::int64_t>() >= 0) {
      std::lock_guard lock(listeners_mutex_);
      listeners_.erase(id->get<std::uint32_t>());
    }
    return Json(nullptr);
  }
  return make_error("event|" + std::string(command) + " is not available in this build");
}

// Collects the matching sinks under the lock and sends after releasing it, so a send that leads
// back to listen or emit cannot deadlock. A listener removed in between may still get this event.
void ShellCore::emit(const std::string& event, const Json& payload) {
  std::vector<std::pair<std::uint32_t, std::shared_ptr<ChannelSink>>> targets;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      auto sink = it->second.sink.lock();
      if (!sink) {
        it = listeners_.erase(it);  // the page it belonged to is gone
        continue;
      }
      if (it->second.event == event) targets.emplace_back(it->second.channel, std::move(sink));
      ++it;
    }
  }
  const std::string text =
      Json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (auto& [channel, sink] : targets) sink->send(channel, text);
}

OnceReply::~OnceReply() {
  if (!done_ && deliver_) deliver_(false, std::string(kUnansweredCallText));
}

bool OnceReply::answered() const {
  std::lock_guard lock(mutex_);
  return done_;
}

// The flag is set under the lock and the text is delivered outside it: of two racing threads only
// the first delivers, and the delivery may itself call answered().
void OnceReply::answer(bool ok, std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
  }
  deliver_(ok, std::move(text));
}

}  // namespace quorvel::shell
