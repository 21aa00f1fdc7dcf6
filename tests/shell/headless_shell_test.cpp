// The shell's call routing without a window: plugins behind the capability check, the
// application's dispatcher, unknown names, the setup hook.
#include <gtest/gtest.h>

#include "app/dispatcher/dispatcher.hpp"
#include "config/app_context.hpp"
#include "shell/builder.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/headless/headless_shell.hpp"

namespace quorvel::shell {
namespace {

// Builds the real application context around an empty asset table, which is enough for tests that
// only route calls. value() is taken from a moved result, so the context is moved out and not
// copied.
std::shared_ptr<const AppContext> test_context() {
  auto context = config::app_context(EmbeddedAssetTable{});
  return std::make_shared<AppContext>(std::move(context).value());
}

TEST(HeadlessShell, RoutesPlatformAndApplicationCommands) {
  // Collects the addresses that the shell plugin would open, so no browser is started. The
  // callback below holds a reference to this vector, which is declared before the builder and the
  // shell and so outlives both.
  std::vector<std::string> opened;
  Builder builder;
  builder.plugin(make_shell_plugin([&](std::string_view url) -> Status {
    opened.emplace_back(url);
    return {};
  }));
  builder.plugin(make_process_plugin());
  for (auto& p : make_platform_plugins(std::make_shared<ResourceTable>())) builder.plugin(std::move(p));
  auto bodies = std::make_shared<app::CommandBodies>();
  bodies->bind("desktop_get_chat_root", [](app::CommandCall&) -> app::CommandResult { return app::Json(nullptr); });
  builder.invoke_handler(app::InvokeDispatcher(bodies, std::make_shared<app::AsyncRuntime>()));
  HeadlessShell shell(builder, test_context(), AppPaths{});

  // text is JSON when the call succeeds and a plain message when it fails, which is why the
  // version is expected with its quotes. The empty command name leaves two spaces in "Command  not
  // found".
  struct Row {
    const char* command;
    Json args;
    bool ok;
    const char* text;
  } rows[] = {
      {"desktop_get_chat_root", Json::object(), true, "null"},
      {"Desktop_get_chat_root", Json::object(), false, "Command Desktop_get_chat_root not found"},
      {"", Json::object(), false, "Command  not found"},
      {"plugin:app|version", Json::object(), true, "\"0.29.2\""},
      {"plugin:shell|open", Json{{"path", "https://example.com/x"}}, true, "null"},
      {"plugin:process|exit", Json{{"code", 3}}, true, "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    auto answer = shell.call(row.command, row.args);
    EXPECT_EQ(answer.ok, row.ok);
    EXPECT_EQ(answer.text, row.text);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/x"});
  // The exit command only records its code in this shell. The test process keeps running, so
  // further calls can be made below.
  EXPECT_EQ(shell.exit_code(), 3);

  // Neither command is in the permission table, so these calls fail for this window too.
  for (const char* refused : {"plugin:window|set_title", "plugin:shell|execute"}) {
    auto answer = shell.call(refused, Json::object());
    EXPECT_FALSE(answer.ok) << refused;
  }
  // The command itself is permitted, as the row above shows, but its target is not. The call has
  // to fail before the opener is reached, and the final count of one opened address confirms that.
  auto file_target = shell.call("plugin:shell|open", Json{{"path", "file:///etc/passwd"}});
  EXPECT_FALSE(file_target.ok);
  // The same command succeeded above from the default source; here only the window's name makes
  // the difference.
  auto other_window = shell.call("plugin:app|version", Json::object(), CallSource{"other", true});
  EXPECT_FALSE(other_window.ok);
  EXPECT_EQ(opened.size(), 1u);
}

// A page waits for the reply to each call it numbers, so a message with a readable id must get an
// answer even when it is malformed, names an unknown command or is dropped by its handler.
TEST(HeadlessShell, EveryCallMessageWithAnIdIsAnswered) {
  Builder builder;
  auto bodies = std::make_shared<app::CommandBodies>();
  bodies->bind("desktop_get_chat_root", [](app::CommandCall& call) -> app::CommandResult {
    (void)call;
    // Bytes that are not UTF-8, as a hand-edited file may hold: carried with U+FFFD.
    return app::Json(std::string("a\xff\xfe b"));
  });
  auto runtime = std::make_shared<app::AsyncRuntime>();
  app::InvokeDispatcher dispatcher(bodies, runtime);
  // The handler wraps a copy of the dispatcher, so that one command name can be intercepted.
  // Returning true claims the call; the request is then destroyed without a reply, and the shell
  // has to supply kUnansweredCallText itself.
  builder.invoke_handler([dispatcher](InvokeRequest request) {
    // A handler that takes a call and lets go of it unanswered.
    if (request.command == "dropped") return true;
    return dispatcher(std::move(request));
  });
  HeadlessShell shell(builder, test_context(), AppPaths{});

  struct Row {
    const char* message;
    bool ok;
    std::string text;
  } rows[] = {
      {R"({"id":1,"cmd":"desktop_get_chat_root","args":{}})", true, "\"a\xEF\xBF\xBD\xEF\xBF\xBD b\""},
      {R"({"id":2,"cmd":"desktop_get_chat_root","args":{"x":"\ud800"}})", false,
       "invalid call: the call is not valid JSON text (parse error at line 1, column 58: syntax error while "
       "parsing value - invalid string: surrogate "
       "U+D800..U+DBFF must be followed by U+DC00..U+DFFF)"},
      {R"({"id":3,"cmd":"dropped","args":{}})", false, std::string(kUnansweredCallText)},
      {R"({"id":4,"args":{}})", false, "invalid call: missing command name"},
      {R"({"id":5,"cmd":"nothing","args":{}})", false, "Command nothing not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    auto answer = shell.post_message(row.message);
    // Without an answer the two checks below would dereference an empty value.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, row.ok);
    EXPECT_EQ(answer->text, row.text);
  }
  // This text can't be parsed and has no id either, so there is no call to which an answer could
  // be addressed and nothing is returned.
  EXPECT_FALSE(shell.post_message(R"({"cmd":"desktop_get_chat_root","args":"\ud800"})"));
}

TEST(HeadlessShell, EventSubscribersReceiveEmittedEventsUntilTheyUnlisten) {
  Builder builder;
  HeadlessShell shell(builder, test_context(), AppPaths{});
  // handler is the number of the channel on which the events arrive. The answer's text is a
  // different number, the subscription's id, which is needed later to unlisten.
  auto listen = shell.call("plugin:event|listen", Json{{"event", "drag-drop"}, {"handler", 5}});
  ASSERT_TRUE(listen.ok) << listen.text;
  // A second subscriber to another event name shows that emit() picks its receivers by name.
  shell.call("plugin:event|listen", Json{{"event", "other"}, {"handler", 6}});
  shell.emit("drag-drop", Json{{"paths", {"/tmp/a.txt"}}});
  EXPECT_EQ(shell.channel_messages(5),
            std::vector<std::string>{R"({"event":"drag-drop","payload":{"paths":["/tmp/a.txt"]}})"});
  EXPECT_TRUE(shell.channel_messages(6).empty());
  // Unlistening takes the id returned by the first call, not channel number 5.
  shell.call("plugin:event|unlisten", Json{{"eventId", std::stoul(listen.text)}});
  shell.emit("drag-drop", Json::object());
  // The count is still one: the second emit came after the unlisten and added no message.
  EXPECT_EQ(shell.channel_messages(5).size(), 1u);
  // Without a handler there is no channel to deliver to, so the subscription is refused.
  EXPECT_FALSE(shell.call("plugin:event|listen", Json{{"event", "x"}}).ok);
}

TEST(HeadlessShell, SetupHookRunsOnceWithTheHandle) {
  Builder builder;
  int runs = 0;
  // The hook stores a state and then fails. This shows that the handle is already usable inside
  // the hook and that what was stored stays there after the failure.
  builder.setup([&](const AppHandle& app) -> Status {
    ++runs;
    app.states().manage("Marker", std::make_shared<int>(5));
    return make_error("boom");
  });
  HeadlessShell shell(builder, test_context(), AppPaths{});
  // start() runs the hook and returns its error unchanged. The longer sentence shown for a failed
  // setup is made separately by setup_failure_text.
  auto status = shell.start();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(status.error_message(), "boom");
  EXPECT_TRUE(shell.app().states().has("Marker"));
  EXPECT_EQ(setup_failure_text("boom"), "Failed to setup app: error encountered during setup hook: boom");
}

TEST(DocumentPolicy, AllowsOnlyTheChallengeOriginForScriptsAndFrames) {
  const std::string policy = config::content_security_policy();
  const std::string origin = config::kHumanVerificationOrigin;
  // The closing semicolon is part of the text searched for, so an additional script source after
  // the origin would make this fail. The frame-src check below works the same way.
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' quorvel://localhost " + origin + ";"), std::string::npos);
  EXPECT_NE(policy.find("frame-src " + origin + ";"), std::string::npos);
  // exactly twice, and no wildcard or scheme-wide source for scripts or frames
  EXPECT_EQ(policy.find(origin, policy.find(origin, policy.find(origin) + 1) + 1), std::string::npos);
  EXPECT_EQ(policy.find("frame-src https:;"), std::string::npos);
  EXPECT_EQ(policy.find("frame-src https: "), std::string::npos);
  // An asterisk anywhere in the policy fails the test, not just one in the script or frame
  // sources.
  EXPECT_EQ(policy.find("*"), std::string::npos);
}

TEST(DocumentPolicy, PicturesComeFromThePageDataAndBlobAddressesOnly) {
  const std::string policy = config::content_security_policy();
  EXPECT_NE(policy.find("img-src 'self' data: blob: quorvel://localhost;"), std::string::npos);
  // Cuts out the img-src directive alone, from its name up to the next semicolon, so that web
  // addresses in other directives don't affect the check below.
  const auto start = policy.find("img-src");
  const auto images = policy.substr(start, policy.find(';', start) - start);
  EXPECT_EQ(images.find("http"), std::string::npos) << images;
}

TEST(DocumentPolicy, WorkersComeFromThePageOnly) {
  const std::string policy = config::content_security_policy();
  // The list must end right after the page's own address, which leaves no room for blob: or a
  // remote source.
  EXPECT_NE(policy.find("worker-src 'self' quorvel://localhost;"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::shell

// A program in a directory named "bin" finds its resources in the lib directory next to it, under
// its own name: /usr/bin/quorvel gives /usr/lib/quorvel. From any other directory in these cases,
// the result is the directory of the program itself, as with /work/build.
TEST(ResourceDir, InstalledProgramsKeepResourcesUnderLibOthersBesideThemselves) {
  const struct {
    const char* executable;
    const char* resources;
  } cases[] = {
      {"/usr/bin/quorvel", "/usr/lib/quorvel"},
      {"/home/ada/.local/opt/quorvel/bin/quorvel", "/home/ada/.local/opt/quorvel/lib/quorvel"},
      {"/work/build/quorvel", "/work/build"},
      {"/tmp/home/app/quorvel", "/tmp/home/app"},
  };
  for (const auto& c : cases) EXPECT_EQ(quorvel::shell::resource_dir_for(c.executable), c.resources) << c.executable;
}

// The window icon is the application icon: an opaque teal centre, transparent corners.
TEST(AppContextIcon, CarriesTheApplicationIconAsRgba) {
  auto context = quorvel::config::app_context(quorvel::shell::EmbeddedAssetTable{});
  // The context is dereferenced on the next line, so a failure has to end the test here, with its
  // message.
  ASSERT_TRUE(context) << context.error_message();
  const auto& rgba = context->window_icon_rgba;
  // 32 by 32 pixels of 4 bytes each make 4096 bytes. The pixel offsets below rely on this size.
  ASSERT_EQ(rgba.size(), 4096u);
  // Rows are stored one after another, with red, green, blue and alpha for each pixel. Pixel (4,
  // 16) starts at byte (16 * 32 + 4) * 4 = 2064. Both coordinates must stay within 0 to 31.
  const auto pixel = [&](int x, int y) { return &rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "corner";
  EXPECT_EQ(pixel(31, 31)[3], 0) << "corner";
  const auto* edge = pixel(4, 16);  // inside the rounded square, left of the ring
  EXPECT_EQ(edge[3], 255);
  EXPECT_GT(edge[1], edge[0]) << "teal: more green than red";
}
