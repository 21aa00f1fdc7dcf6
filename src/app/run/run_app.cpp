#include "app/run/run_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/commands/all_commands.hpp"
#include "app/dispatcher/dispatcher.hpp"
#include "app/run/page_settings.hpp"
#include "app/updates/updater_plugin.hpp"
#include "quorvel/build_settings.hpp"
#include "config/app_context.hpp"
#include "config/embedded_asset_table.hpp"
#include "shell/builder.hpp"
#include "shell/builtin_plugins.hpp"

#if QUORVEL_HAS_SHELL_COMMANDS
#include "app/links/external_links.hpp"
#include "app/tokens/token_store.hpp"
#include "secret_store/secret_store.hpp"
#endif
#if QUORVEL_HAS_MCP_COMMANDS
#include "mcp/mcp.hpp"
#endif

namespace quorvel::app {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextBuild {
  Result<shell::AppContext> result = make_error("not built");
};

void* build_context(void* arg) {
  auto* build = static_cast<ContextBuild*>(arg);
  build->result = config::app_context(config::embedded_asset_table());
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack; the caller waits for it.
Result<shell::AppContext> build_context_on_thread() {
  ContextBuild build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, &build_context, &build);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(err) << std::endl;
    std::exit(kStartupFailureExit);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  return std::move(build.result);
}

// Development and test builds run from their build folder also read the seed from the
// checkout's resources/ folder. An installed program (<prefix>/bin/quorvel) reads only its own
// lib/quorvel/: a package that lost its seed must not borrow the build machine's.
std::optional<std::filesystem::path> development_resources_dir(const shell::AppPaths& paths) {
#ifdef QUORVEL_DEV_RESOURCES_DIR
  if (paths.resource_dir != paths.executable.parent_path()) return std::nullopt;
  return std::filesystem::path(QUORVEL_DEV_RESOURCES_DIR);
#else
  (void)paths;
  return std::nullopt;
#endif
}

// The updater's feed and key come from the build settings. Development and test builds also
// take them, and an extra certificate authority, from the environment (QUORVEL_UPDATER_ENDPOINT,
// QUORVEL_UPDATER_PUBKEY, QUORVEL_UPDATER_CA_FILE), so a test can point a build at its own server.
updates::UpdaterPluginSettings updater_settings() {
  updates::UpdaterPluginSettings settings{std::string(build_settings::kUpdaterEndpoint),
                                          std::string(build_settings::kUpdaterPublicKey), ""};
  if constexpr (!build_settings::kRelease) {
    const auto take = [](const char* name, std::string& into) {
      if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') into = value;
    };
    take("QUORVEL_UPDATER_ENDPOINT", settings.endpoint);
    take("QUORVEL_UPDATER_PUBKEY", settings.pubkey);
    take("QUORVEL_UPDATER_CA_FILE", settings.ca_file);
  }
  return settings;
}

shell::SystemOpener system_opener() {
#if QUORVEL_HAS_SHELL_COMMANDS
  return [](std::string_view url) { return links::open_external_url(url); };
#else
  return [](std::string_view) -> Status { return make_error("no system opener in this build"); };
#endif
}

constexpr const char* kUsage =
    "Usage: quorvel [--help] [--version]\n"
    "Quorvel, a desktop client for confidential AI chat. Without options it opens its window.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the program's name and version and exit\n"
    "\n"
    "Development builds talk to the gateway named by QUORVEL_API_BASE when it is set.\n";

}  // namespace

int run_app(const std::vector<std::string>& argv) {
  shell::ShellOptions options;
  options.argv = argv;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--automation") options.automation = true;
    if (argv[i] == "--help" || argv[i] == "-h") {
      std::cout << kUsage << std::flush;
      return 0;
    }
    if (argv[i] == "--version") {
      std::cout << config::kProductName << " " << config::version_text() << std::endl;
      return 0;
    }
  }
  const char* api_base = std::getenv("QUORVEL_API_BASE");
  auto settings = page_settings(api_base ? std::optional<std::string_view>(api_base) : std::nullopt);
#if QUORVEL_HAS_SHELL_COMMANDS
  // The store is chosen once per run (keyring, else files); choosing it here lets the page say
  // where secrets go before it stores any.
  settings.secret_storage = std::string(secret_store::storage_name(
      secret_store::app_secret_store(shell::app_paths_for(config::kIdentifier).app_data_dir).backend()));
#endif
  options.page_settings_json = page_settings_json(settings);

  auto runtime = std::make_shared<AsyncRuntime>();
  auto resources = std::make_shared<shell::ResourceTable>();
  shell::Builder builder;
  builder.plugin(shell::make_shell_plugin(system_opener()))
      .plugin(shell::make_process_plugin())
      .plugin(updates::make_updater_plugin(updater_settings(), resources, runtime));
  for (auto& plugin : shell::make_platform_plugins(resources)) builder.plugin(std::move(plugin));
  builder.setup([](const shell::AppHandle& app) {
    auto ready = setup_app(app, development_resources_dir(app.paths()));
    // This version has started: the one an update replaced is no longer needed.
    if (ready) updates::finish_previous_update_of(app.paths().executable);
    return ready;
  });
#if QUORVEL_HAS_SHELL_COMMANDS
  builder.manage("AuthTokenState", std::make_shared<tokens::AuthTokenState>());
  builder.manage("AuthRefreshTokenState", std::make_shared<tokens::AuthRefreshTokenState>());
#endif
#if QUORVEL_HAS_MCP_COMMANDS
  auto mcp_state = std::make_shared<mcp::McpState>();
  builder.manage("McpState", mcp_state);
#endif
  builder.invoke_handler(InvokeDispatcher(make_command_bodies(), runtime));

  auto context = build_context_on_thread();
  if (!context) {
    std::cerr << context.error_message() << "\nthe generated application context failed during creation" << std::endl;
    return kStartupFailureExit;
  }
  auto shell = builder.build(std::make_shared<shell::AppContext>(std::move(context).value()), options);
  if (!shell) {
    std::cerr << "error while running Quorvel: " << shell.error_message() << std::endl;
    return kStartupFailureExit;
  }
  const int code = (*shell)->run();
  // The window is gone. Stop the MCP servers this run started; everything else the commands
  // wrote is already complete on disk. Leave without waiting for runtime tasks that may sit in
  // a long transfer or a reply wait: nobody is left to answer.
#if QUORVEL_HAS_MCP_COMMANDS
  mcp_state->stop_all();
#endif
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quorvel::app
