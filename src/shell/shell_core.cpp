#include "shell/shell_core.hpp"

namespace quorvel::shell {

ShellCore::ShellCore(std::shared_ptr<const AppContext> context, std::vector<std::unique_ptr<Plugin>> plugins,
                     InvokeHandler handler, std::shared_ptr<const AppHandle> app)
    : context_(std::move(context)), plugins_(std::move(plugins)), handler_(std::move(handler)), app_(std::move(app)) {}

void ShellCore::handle_call(const CallSource& source, std::string command, Payload payload,
                            std::shared_ptr<ReplyHandle> reply, std::shared_ptr<ChannelSink> channels) {
  constexpr std::string_view kPluginPrefix = "plugin:";
  if (command.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
    if (!platform_command_allowed(context_->acl, command, source.window_label, source.from_own_page)) {
      reply->reject(command + " not allowed. Command not found or not allowed by the window's capability");
      return;
    }
    const auto bar = command.find('|');
    const auto plugin_name = std::string_view(command).substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
    const auto plugin_command = std::string_view(command).substr(bar + 1);
    for (auto& plugin : plugins_) {
      if (plugin->name() != plugin_name) continue;
      const Json args = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : Json::object();
      auto result = plugin->call(plugin_command, args, *app_, *context_);
      if (result.ok()) {
        reply->resolve(result.value().dump());
      } else {
        reply->reject(result.error_message());
      }
      return;
    }
    reply->reject(std::string(plugin_name) + " is not available in this build");
    return;
  }
  InvokeRequest request{command, std::move(payload), reply, app_, std::move(channels)};
  if (!handler_ || !handler_(std::move(request))) reply->reject("Command " + command + " not found");
}

bool OnceReply::answered() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void OnceReply::answer(bool ok, std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
  }
  deliver_(ok, std::move(text));
}

}  // namespace quorvel::shell
