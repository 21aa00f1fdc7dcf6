#include "shell/builtin_plugins.hpp"

#include <regex>

#include "shell/app_context.hpp"

namespace quorvel::shell {
namespace {

Result<Json> not_available(std::string_view plugin, std::string_view command) {
  return make_error(std::string(plugin) + "|" + std::string(command) + " is not available in this build");
}

class ShellPlugin : public Plugin {
 public:
  explicit ShellPlugin(SystemOpener opener) : opener_(std::move(opener)) {}
  std::string_view name() const override { return "shell"; }
  Result<Json> call(std::string_view command, const Json& args, const AppHandle&, const AppContext&) override {
    if (command != "open") return not_available(name(), command);
    auto it = args.find("path");
    if (it == args.end() || !it->is_string()) return make_error("invalid args `path` for command `open`");
    const auto target = it->get<std::string>();
    if (!shell_open_target_allowed(target)) {
      return make_error("Scoped shell IO error: unable to open `" + target + "`: it does not match the allowed pattern");
    }
    if (!opener_) return make_error("no system opener");
    auto opened = opener_(target);
    if (!opened) return opened.error();
    return Json(nullptr);
  }

 private:
  SystemOpener opener_;
};

class ProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  Result<Json> call(std::string_view command, const Json& args, const AppHandle& app, const AppContext&) override {
    if (command == "exit") {
      int code = 0;
      if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = it->get<int>();
      app.exit(code);
      return Json(nullptr);
    }
    if (command == "restart") {
      app.restart();
      return Json(nullptr);
    }
    return not_available(name(), command);
  }
};

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  Result<Json> call(std::string_view command, const Json&, const AppHandle&, const AppContext&) override {
    // Updates on this platform come from the system's package manager.
    return not_available(name(), command);
  }
};

class AppPlugin : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  Result<Json> call(std::string_view command, const Json&, const AppHandle&, const AppContext& context) override {
    if (command == "version") return Json(context.package.version_text);
    if (command == "name") return Json(context.package.name);
    if (command == "identifier") return Json(context.settings.identifier);
    if (command == "shell_version") return Json("0.1.0");
    if (command == "supports_multiple_windows") return Json(false);
    if (command == "bundle_type") return Json(nullptr);
    return not_available(name(), command);
  }
};

class ResourcesPlugin : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }
  Result<Json> call(std::string_view command, const Json&, const AppHandle&, const AppContext&) override {
    if (command == "close") return Json(nullptr);
    return not_available(name(), command);
  }
};

}  // namespace

bool shell_open_target_allowed(std::string_view target) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(target.begin(), target.end(), pattern);
}

std::unique_ptr<Plugin> make_shell_plugin(SystemOpener opener) { return std::make_unique<ShellPlugin>(std::move(opener)); }
std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

std::vector<std::unique_ptr<Plugin>> make_platform_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(std::make_unique<ResourcesPlugin>());
  return out;
}

}  // namespace quorvel::shell
