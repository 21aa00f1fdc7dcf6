/*
 * Starts a program straight from an argument vector, waits for it to end and words the outcome for
 * the error texts.
 */
#include <signal.h>
#include <string.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app/links/external_links.hpp"

namespace quorvel::links {
namespace {

class SystemProgramRunner final : public ProgramRunner {
 public:
  Result<ChildExit> run_and_wait(const std::vector<std::string>& argv) override {
    if (argv.empty()) return make_error("no program to run");
    ChildSpec spec;
    spec.program = argv.front();
    spec.args.assign(argv.begin() + 1, argv.end());
    auto child = ChildProcess::spawn(spec);
    if (!child.ok()) return child.error();
    // An empty result from wait_for only starts another wait of up to an hour, so the call itself
    // sets no overall time limit.
    for (;;) {
      if (auto exit = child->wait_for(std::chrono::hours(1))) return *exit;
    }
  }
};

}  // namespace

ProgramRunner& system_program_runner() {
  static SystemProgramRunner runner;
  return runner;
}

std::string describe_exit(const ChildExit& exit) {
  if (!exit.exited) {
    std::string text = "signal: " + std::to_string(exit.signal);
    if (const char* name = ::sigabbrev_np(exit.signal)) text += std::string(" (SIG") + name + ")";
    return text;
  }
  // Seen as unsigned, a negative code has its highest bit set: -1 gives "exit code: 0xffffffff",
  // while 3 stays decimal.
  const auto code = static_cast<std::uint32_t>(exit.code);
  if ((code & 0x80000000u) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

}  // namespace quorvel::links
