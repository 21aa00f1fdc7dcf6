// The real window: GTK 3 + WebKitGTK 4.1. Serves the page from the embedded files on the
// private scheme, carries page calls over a script message handler, answers them and
// delivers channel messages in batches from the event-loop thread.
//
// Never destroy the view or the window inside a WebKit signal handler: quitting always goes
// through an idle callback that leaves the main loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "shell/asset_protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/builder.hpp"
#include "shell/main_loop_post.hpp"
#include "shell/outbound_queue.hpp"
#include "shell/shell_core.hpp"
#include "shell/single_instance.hpp"
#include "shell/webkit/gtk_dialogs.hpp"
#include "shell/webkit/page_downloads.hpp"

namespace quorvel::shell {
namespace {

constexpr int kUnrecoverableExit = 101;

// Whether the machine has a GPU that GL can render with (a DRM render node).
bool has_gpu_render_node() {
  std::error_code error;
  std::filesystem::directory_iterator it("/dev/dri", error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Without a GPU, GL is Mesa's software rasterizer: WebKit's GPU painting then compiles its
// shaders through LLVM and rasterizes on the CPU anyway, and a full page's first frames take far
// longer than painting with Skia on the CPU. Set before the web process starts, which inherits
// it; a value the user set wins.
void paint_on_cpu_without_gpu() {
  if (!has_gpu_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

class WebKitShell;

class WebKitAppHandle : public AppHandle {
 public:
  WebKitAppHandle(WebKitShell& shell, AppPaths paths, std::shared_ptr<StateRegistry> states, bool automation,
                  std::vector<std::string> argv)
      : shell_(shell), paths_(std::move(paths)), states_(std::move(states)), dialogs_(grants_, automation),
        argv_(std::move(argv)) {}

  const AppPaths& paths() const override { return paths_; }
  Dialogs& dialogs() const override { return dialogs_; }
  FileGrants& file_grants() const override { return grants_; }
  StateRegistry& states() const override { return *states_; }
  void exit(int code) const override;
  void restart() const override;
  void emit(const std::string& event, const Json& payload) const override;

  GtkDialogs& gtk_dialogs() const { return dialogs_; }

 private:
  WebKitShell& shell_;
  AppPaths paths_;
  std::shared_ptr<StateRegistry> states_;
  mutable FileGrants grants_;
  mutable GtkDialogs dialogs_;
  std::vector<std::string> argv_;
};

// A start that found the application already running with the same data folder: the running
// one was asked to bring its window forward, and this process ends.
class AlreadyRunning : public ShellApp {
 public:
  AlreadyRunning(std::string product, bool forwarded) : product_(std::move(product)), forwarded_(forwarded) {}
  int run() override {
    if (forwarded_) {
      std::cerr << product_ << " is already running; its window was brought forward." << std::endl;
      return 0;
    }
    // Started from a launcher, nobody reads the error output: the same text is shown in a window.
    const std::string text = product_ + " is already running with this data folder, but it did not answer within " +
                             std::to_string(kInstanceAnswerSeconds) +
                             " seconds. It may be stuck: close its window (or end its process) and start " + product_ +
                             " again.";
    std::cerr << text << std::endl;
    if (gtk_init_check(nullptr, nullptr)) {
      GtkWidget* dialog =
          gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), product_.c_str());
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
    }
    return 1;
  }

 private:
  std::string product_;
  bool forwarded_;
};

class WebKitShell : public ShellApp {
 public:
  WebKitShell(Builder& builder, std::shared_ptr<const AppContext> context, ShellOptions options,
              std::optional<InstanceHold> instance)
      : context_(std::move(context)), options_(std::move(options)), setup_(builder.take_setup()),
        instance_(std::move(instance)) {
    const auto& settings = context_->settings;
    origin_ = settings.page_scheme + "://" + settings.page_host;
    app_ = std::make_shared<WebKitAppHandle>(*this, app_paths_for(settings.identifier), builder.states(),
                                             options_.automation, options_.argv);
    core_ = std::make_unique<ShellCore>(context_, builder.take_plugins(), builder.take_handler(), app_);
    queue_ = make_queue();
  }

  int run() override {
    g_idle_add(+[](gpointer self) -> gboolean {
      static_cast<WebKitShell*>(self)->on_ready();
      return G_SOURCE_REMOVE;
    }, this);
    if (instance_) {
      // A later start with the same data folder asks for the window instead of opening its own.
      g_unix_fd_add(instance_->listener.get(), G_IO_IN, +[](gint fd, GIOCondition, gpointer self) -> gboolean {
        static_cast<WebKitShell*>(self)->on_activation(fd);
        return G_SOURCE_CONTINUE;
      }, this);
    }
    gtk_main();
    return exit_code_;
  }

  // A host event to the listening pages (from any thread).
  void emit(const std::string& event, const Json& payload) { core_->emit(event, payload); }

  // Leaves the main loop from a callback of its own (safe from any thread and any signal).
  void quit(int code) {
    post_to_main_loop([this, code] {
      if (quitting_) return;
      quitting_ = true;
      exit_code_ = code;
      gtk_main_quit();
    });
  }

  void restart() {
    std::vector<char*> args;
    for (auto& a : options_.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The path the program started from: after an in-place update it holds the new version
    // (the running image's own file has moved aside).
    const auto& executable = app_->paths().executable;
    ::execv(executable.empty() ? "/proc/self/exe" : executable.c_str(), args.data());
    std::cerr << "restart failed" << std::endl;
    quit(kUnrecoverableExit);
  }

 private:
  // Replies and channel messages reach the page from the main loop at default priority: while
  // a reply streams, the page animates and the window redraws without pause, and a flush
  // waiting for an idle loop was held back for half a minute on a busy machine.
  std::shared_ptr<OutboundQueue> make_queue() {
    return std::make_shared<OutboundQueue>([this] { post_to_main_loop([this] { flush(); }); });
  }

  void flush() {
    if (view_ == nullptr || quitting_) return;
    const std::string items = queue_->drain();
    if (items.empty()) return;
    const std::string script = "window.__QUORVEL_SHELL__&&window.__QUORVEL_SHELL__.__batch(" + items + ")";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void on_activation(int listener_fd) {
    if (!accept_activation(listener_fd) || window_ == nullptr) return;
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
  }

  void on_ready() {
    create_main_window();
    // The embedded file table has nothing to set up. Then the setup hook, before any call.
    if (setup_) {
      Status status = setup_(*app_);
      if (!status) {
        std::cerr << setup_failure_text(status.error_message()) << std::endl;
        quit(kUnrecoverableExit);
        return;
      }
    }
  }

  void create_main_window() {
    const WindowSettings* ws = nullptr;
    for (const auto& w : context_->settings.windows) {
      if (w.label == "main") ws = &w;
    }
    if (ws == nullptr) return;
    label_ = ws->label;
    const auto& paths = app_->paths();
    const std::string data_dir = (paths.app_data_dir / "webview").string();
    const std::string cache_dir = (paths.cache_dir / "webview").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                        cache_dir.c_str(), nullptr);
    context_web_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context_web_, context_->settings.page_scheme.c_str(), &WebKitShell::on_scheme,
                                           this, nullptr);
    downloads_ = std::make_unique<PageDownloads>(app_->gtk_dialogs(), origin_, paths.cache_dir / "downloads",
                                                 [this](const Json& outcome) { core_->emit("download-outcome", outcome); });
    downloads_->attach(context_web_);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_web_, TRUE);
      g_signal_connect(context_web_, "automation-started", G_CALLBACK(&WebKitShell::on_automation_started), this);
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    const std::string bridge(bridge_script());
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    if (!options_.page_settings_json.empty()) {
      // A JSON text is a valid script expression; the page cannot replace the value.
      const std::string settings = "Object.defineProperty(window, '__QUORVEL_HOST_SETTINGS__', { value: Object.freeze(" +
                                   options_.page_settings_json + "), writable: false, configurable: false });";
      WebKitUserScript* settings_script =
          webkit_user_script_new(settings.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, settings_script);
      webkit_user_script_unref(settings_script);
    }
    const std::string signal = "script-message-received::" + std::string(kBridgeMessageHandler);
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(&WebKitShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(ucm, std::string(kBridgeMessageHandler).c_str());

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_web_, "user-content-manager", ucm,
                                         "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);
    WebKitSettings* view_settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(view_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    g_signal_connect(view_, "close", G_CALLBACK(&WebKitShell::on_view_close), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitShell::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitShell::on_web_process_terminated), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&WebKitShell::on_drag_data_received), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, ws->title.c_str());
    gtk_window_set_default_size(window_, ws->width, ws->height);
    gtk_window_set_resizable(window_, ws->resizable ? TRUE : FALSE);
    GdkGeometry geometry{};
    geometry.min_width = ws->min_width;
    geometry.min_height = ws->min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    set_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
      static_cast<WebKitShell*>(self)->quit(0);
    }), this);
    app_->gtk_dialogs().set_parent(window_);
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));

    const std::string start = origin_ + "/" + ws->page;
    webkit_web_view_load_uri(view_, start.c_str());
  }

  void set_icon() {
    const auto& rgba = context_->window_icon_rgba;
    if (rgba.size() != 32u * 32u * 4u) return;
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  // True for an address of a page served from the embedded files.
  bool is_own_page_uri(std::string_view uri) const {
    return uri.size() > origin_.size() && uri.substr(0, origin_.size()) == origin_ && uri[origin_.size()] == '/';
  }

  bool from_own_page() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr && is_own_page_uri(uri);
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<WebKitShell*>(self_ptr);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse answer = answer_asset_request(self->context_->assets, self->context_->settings.content_security_policy,
                                                uri != nullptr ? uri : "", self->origin_);
    GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    if (const auto* type = answer.header("Content-Type")) webkit_uri_scheme_response_set_content_type(response, type->c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<WebKitShell*>(self_ptr);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The bridge script posts every call as a text; anything else carries no call id.
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string message(text != nullptr ? text : "");
    g_free(text);
    std::weak_ptr<OutboundQueue> queue = self->queue_;
    const auto reply_for = [queue](std::uint64_t id) -> std::shared_ptr<ReplyHandle> {
      return std::make_shared<OnceReply>([queue, id](bool ok, std::string reply_text) {
        if (auto q = queue.lock()) q->push_reply(id, ok, std::move(reply_text));
      });
    };
    CallSource source{self->label_, self->from_own_page()};
    self->core_->handle_page_message(source, message, reply_for, self->queue_);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    auto* self = static_cast<WebKitShell*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Links leave through the system browser (the page routes them there); no second window.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const std::string_view uri(webkit_uri_request_get_uri(request));
      if (self->downloads_->is_savable_address(uri) && !self->is_own_page_uri(uri)) {
        // A link with `download` to a blob or data address: never shown, saved instead.
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      const bool own = self->is_own_page_uri(uri) || uri == self->origin_ || uri == "about:blank";
      if (!own) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<WebKitShell*>(self_ptr);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document: replies and channel messages meant for the old one are dropped.
      self->queue_ = self->make_queue();
    }
  }

  // Files dropped on the window: the page gets its usual drop event from the web view, and
  // subscribers of "drag-drop" get the paths, which become readable through the vault.
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint,
                                    guint, gpointer self_ptr) {
    auto* self = static_cast<WebKitShell*>(self_ptr);
    gchar** uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) return;
    Json paths = Json::array();
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      gchar* filename = g_filename_from_uri(*uri, nullptr, nullptr);
      if (filename == nullptr) continue;
      self->app_->file_grants().grant(filename);
      paths.push_back(filename);
      g_free(filename);
    }
    g_strfreev(uris);
    if (paths.empty()) return;
    self->core_->emit("drag-drop", Json{{"type", "drop"}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
  }

  static void on_view_close(WebKitWebView*, gpointer self_ptr) { static_cast<WebKitShell*>(self_ptr)->quit(0); }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self_ptr) {
    std::cerr << "the page's web process ended unexpectedly" << std::endl;
    static_cast<WebKitShell*>(self_ptr)->quit(kUnrecoverableExit);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    auto* self = static_cast<WebKitShell*>(self_ptr);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quorvel");
    const auto& v = self->context_->package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
      return static_cast<WebKitShell*>(s)->view_;
    }), self);
  }

  std::shared_ptr<const AppContext> context_;
  ShellOptions options_;
  SetupHook setup_;
  std::string origin_;
  std::string label_ = "main";
  std::shared_ptr<WebKitAppHandle> app_;
  std::unique_ptr<ShellCore> core_;
  std::shared_ptr<OutboundQueue> queue_;
  std::unique_ptr<PageDownloads> downloads_;
  WebKitWebContext* context_web_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  int exit_code_ = 0;
  bool quitting_ = false;
  std::optional<InstanceHold> instance_;
};

void WebKitAppHandle::exit(int code) const { shell_.quit(code); }

void WebKitAppHandle::emit(const std::string& event, const Json& payload) const { shell_.emit(event, payload); }

void WebKitAppHandle::restart() const {
  post_to_main_loop([shell = &shell_] { shell->restart(); });
}

}  // namespace

Result<std::unique_ptr<ShellApp>> Builder::build(std::shared_ptr<const AppContext> context, ShellOptions options) {
  paint_on_cpu_without_gpu();
  // One window per data folder. Automated runs (a WebDriver session starts and ends the window
  // itself) do not take part, and a folder where the claim cannot be made does not stop a start.
  std::optional<InstanceHold> instance;
  if (!options.automation) {
    auto claim = claim_instance(app_paths_for(context->settings.identifier).app_data_dir);
    if (!claim) {
      std::cerr << "cannot check for a running instance: " << claim.error_message() << std::endl;
    } else if (!claim->hold) {
      return std::unique_ptr<ShellApp>(std::make_unique<AlreadyRunning>(context->settings.product_name, claim->forwarded));
    } else {
      instance = std::move(claim->hold);
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("cannot open the display (is DISPLAY set?)");
  }
  return std::unique_ptr<ShellApp>(
      std::make_unique<WebKitShell>(*this, std::move(context), std::move(options), std::move(instance)));
}

}  // namespace quorvel::shell
