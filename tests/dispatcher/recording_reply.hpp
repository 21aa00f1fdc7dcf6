// Test doubles for the shell side of a call: a reply that records its answer and a
// channel sink that records messages; a minimal app handle with a state registry.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"

namespace quorvel::testing {

class RecordingReply : public shell::ReplyHandle {
 public:
  void resolve(std::string json_text) override { set(true, std::move(json_text)); }
  void reject(std::string error_text) override { set(false, std::move(error_text)); }

  // Waits for the answer (async commands answer from another thread).
  std::pair<bool, std::string> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return answer_.has_value(); });
    return *answer_;
  }
  bool answered() {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }
  int answers() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  void set(bool ok, std::string text) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (!answer_) answer_ = {ok, std::move(text)};
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::pair<bool, std::string>> answer_;
  int count_ = 0;
};

class NoDialogs : public shell::Dialogs {
 public:
  std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
  std::optional<std::vector<std::filesystem::path>> pick_files() override { return std::nullopt; }
};

class TestAppHandle : public shell::AppHandle {
 public:
  const shell::AppPaths& paths() const override { return paths_; }
  shell::Dialogs& dialogs() const override { return dialogs_; }
  shell::FileGrants& file_grants() const override { return grants_; }
  shell::StateRegistry& states() const override { return states_; }
  void exit(int) const override {}
  void restart() const override {}

  shell::AppPaths paths_;
  mutable NoDialogs dialogs_;
  mutable shell::FileGrants grants_;
  mutable shell::StateRegistry states_;
};

}  // namespace quorvel::testing
