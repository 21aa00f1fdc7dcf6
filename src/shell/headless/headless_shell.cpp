/*
 * Runs the shell core without a window by standing in for its surroundings: Handle plays the
 * application and Sink stores channel messages. The constructor joins both to a ShellCore made
 * from the builder's plugins and handler. call and post_message give the core a reply tied to a
 * promise and block on its future, so an answer made on another thread still reaches the caller.
 */
#include "shell/headless/headless_shell.hpp"

#include <future>

namespace quorvel::shell {

class HeadlessShell::Handle : public AppHandle {
 public:
  Handle(AppPaths paths, std::shared_ptr<StateRegistry> states) : paths_(std::move(paths)), states_(std::move(states)) {}
  const AppPaths& paths() const override { return paths_; }
  Dialogs& dialogs() const override { return dialogs_; }
  FileGrants& file_grants() const override { return grants_; }
  StateRegistry& states() const override { return *states_; }
  void exit(int code) const override { exit_code_ = code; }
  void restart() const override {}
  void emit(const std::string& event, const Json& payload) const override {
    if (core_ != nullptr) core_->emit(event, payload);
  }

  // Set once the shell's core exists; events before that reach nobody.
  ShellCore* core_ = nullptr;

  // Stays -1 until exit stores a code; mutable because exit is const in the interface.
  mutable int exit_code_ = -1;

 private:
  class NoDialogs : public Dialogs {
   public:
    std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
    std::optional<std::vector<std::filesystem::path>> pick_files() override { return std::nullopt; }
  };
  AppPaths paths_;
  std::shared_ptr<StateRegistry> states_;
  mutable NoDialogs dialogs_;
  mutable FileGrants grants_;
};

class HeadlessShell::Sink : public ChannelSink {
 public:
  void send(std::uint32_t channel_id, std::string json_text) override {
    std::lock_guard lock(mutex_);
    messages_[channel_id].push_back(std::move(json_text));
    // Wakes all waiters, since they may be waiting for different channels and a single wake could
    // reach the wrong one.
    cv_.notify_all();
  }
  std::vector<std::string> get(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = messages_.find(id);
    // Returns a copy, so the caller can read it while send goes on adding messages.
    return it == messages_.end() ? std::vector<std::string>{} : it->second;
  }
  void wait(std::uint32_t id, std::size_t count) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so messages that came earlier count too. There is
    // no timeout: this blocks until the count is reached.
    cv_.wait(lock, [&] {
      auto it = messages_.find(id);
      return it != messages_.end() && it->second.size() >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::uint32_t, std::vector<std::string>> messages_;
};

HeadlessShell::HeadlessShell(Builder& builder, std::shared_ptr<const AppContext> context, AppPaths paths)
    : handle_(std::make_shared<Handle>(std::move(paths), builder.states())),
      sink_(std::make_shared<Sink>()),
      core_(std::make_unique<ShellCore>(std::move(context), builder.take_plugins(), builder.take_handler(), handle_)),
      setup_(builder.take_setup()) {
  // The core takes the handle in its constructor, and the handle needs the core for emit, so this
  // non-owning pointer can be set only after both exist.
  handle_->core_ = core_.get();
}

HeadlessShell::~HeadlessShell() = default;

Status HeadlessShell::start() {
  // A missing hook counts as success; calling the empty function would throw.
  if (!setup_) return {};
  return setup_(*handle_);
}

HeadlessShell::Answer HeadlessShell::call(const std::string& command, Payload payload, const CallSource& source) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  auto reply = std::make_shared<OnceReply>([promise](bool ok, std::string text) {
    // A promise takes one value and throws on a second, so this callback must run at most once.
    promise->set_value(Answer{ok, std::move(text)});
  });
  core_->handle_call(source, command, std::move(payload), reply, sink_);
  return future.get();
}

std::optional<HeadlessShell::Answer> HeadlessShell::post_message(std::string_view text, const CallSource& source) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // The call id is ignored because each posted message has its own promise.
  const auto reply_for = [promise](std::uint64_t) -> std::shared_ptr<ReplyHandle> {
    return std::make_shared<OnceReply>([promise](bool ok, std::string answer) {
      promise->set_value(Answer{ok, std::move(answer)});
    });
  };
  // Without a call there is no answer to come, and get() would block on a promise that nobody
  // sets.
  if (!core_->handle_page_message(source, text, reply_for, sink_)) return std::nullopt;
  return future.get();
}

std::vector<std::string> HeadlessShell::channel_messages(std::uint32_t channel_id) const { return sink_->get(channel_id); }

void HeadlessShell::wait_for_channel(std::uint32_t channel_id, std::size_t count) const { sink_->wait(channel_id, count); }

const AppHandle& HeadlessShell::app() const { return *handle_; }

int HeadlessShell::exit_code() const { return handle_->exit_code_; }

}  // namespace quorvel::shell
