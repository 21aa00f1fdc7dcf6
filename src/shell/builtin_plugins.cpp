/*
 * Answers the page's commands for five plugins with a JSON value or an error text. Each class
 * matches the command name first, and a name it does not know ends in not_available. ShellPlugin
 * passes its target through shell_open_target_allowed before the opener sees it, and
 * ResourcesPlugin checks the id before it touches the table. The classes are private to this
 * translation unit, so callers get them as Plugin pointers from the make_ functions, which also
 * hand in the opener and the resource table.
 */
#include "shell/builtin_plugins.hpp"

#include <glib.h>

#include "shell/app_context.hpp"

namespace quorvel::shell {
namespace {

// The code point at the front of `text` and its length in bytes; false when ill-formed.
bool next_code_point(std::string_view text, gunichar* cp, std::size_t* len) {
  if (text.empty()) return false;
  const char* start = text.data();
  const gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size()));
  // GLib answers -1 for an invalid sequence and -2 for one cut off by the end of the text. Both
  // count as ill-formed here, and the outputs stay unwritten.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
  *cp = c;
  *len = static_cast<std::size_t>(g_utf8_next_char(start) - start);
  return true;
}

// A word character as regular expressions with Unicode classes see it: letters, marks,
// decimal digits, letter numbers, connector punctuation and the two join controls.
bool is_word_char(gunichar c) {
  // Both joiners are format characters by category, so the switch below would turn them away.
  if (c == 0x200C || c == 0x200D) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    // This category holds the underscore; '-' and '/' belong to other punctuation categories and
    // fall to the default.
    case G_UNICODE_CONNECT_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

Result<Json> not_available(std::string_view plugin, std::string_view command) {
  return make_error(std::string(plugin) + "|" + std::string(command) + " is not available in this build");
}

class ShellPlugin : public Plugin {
 public:
  explicit ShellPlugin(SystemOpener opener) : opener_(std::move(opener)) {}
  std::string_view name() const override { return "shell"; }
  Result<Json> call(std::string_view command, const Json& args, const AppHandle&, const AppContext&) override {
    if (command != "open") return not_available(name(), command);
    // On a JSON value that is not an object, find gives end(), so a null or an array gets the same
    // error as a missing path.
    auto it = args.find("path");
    if (it == args.end() || !it->is_string()) return make_error("invalid args `path` for command `open`");
    const auto target = it->get<std::string>();
    if (!shell_open_target_allowed(target)) {
      return make_error("Scoped shell IO error: unable to open `" + target + "`: it does not match the allowed pattern");
    }
    // Calling an empty std::function would throw, so a plugin made without an opener answers with
    // an error text instead.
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
      // Anything but an integer, such as 1.5 or "1", is passed over and leaves the exit code at 0.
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
    // This build has no in-app updater.
    return not_available(name(), command);
  }
};

class AppPlugin : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  // Version, name and identifier are read from the context at each call; the other answers are
  // constants.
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
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "resources"; }
  Result<Json> call(std::string_view command, const Json& args, const AppHandle&, const AppContext&) override {
    if (command != "close") return not_available(name(), command);
    const auto rid = args.find("rid");
    // The bound is tested on the 64-bit value, before narrowing: cut to 32 bits, 4294967296 would
    // become 0 and name another handle. Negative numbers and fractions already fail the unsigned
    // test.
    if (rid == args.end() || !rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX) {
      return make_error("invalid args `rid` for command `close`: expected a resource id");
    }
    // With no table there is nothing to release, and the call still answers null.
    if (table_) table_->close(rid->get<std::uint32_t>());
    return Json(nullptr);
  }

 private:
  // Shared ownership keeps the table alive at least as long as this plugin.
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

bool shell_open_target_allowed(std::string_view target) {
  std::string_view rest;
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (target.starts_with(scheme)) {
      rest = target.substr(scheme.size());
      break;
    }
  }
  // A null data pointer means that no scheme matched. A bare "tel:" leaves an empty view with a
  // non-null pointer instead, and next_code_point refuses that below.
  if (rest.data() == nullptr) return false;
  // One word character, then at least one more character that is not a line feed: the
  // word run can always stop after its first character and leave the rest to ".+".
  gunichar first = 0, second = 0;
  std::size_t first_len = 0, second_len = 0;
  if (!next_code_point(rest, &first, &first_len) || !is_word_char(first)) return false;
  // "tel:5" ends here because nothing follows the 5, while "tel:55" goes on to the line feed test.
  if (!next_code_point(rest.substr(first_len), &second, &second_len)) return false;
  return second != '\n';
}

std::unique_ptr<Plugin> make_shell_plugin(SystemOpener opener) { return std::make_unique<ShellPlugin>(std::move(opener)); }
std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

std::vector<std::unique_ptr<Plugin>> make_platform_plugins(std::shared_ptr<ResourceTable> resources) {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(std::make_unique<ResourcesPlugin>(std::move(resources)));
  return out;
}

}  // namespace quorvel::shell
