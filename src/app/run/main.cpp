// The process entry.
#include <csignal>
#include <string>
#include <vector>

#include "app/run/run_app.hpp"

int main(int argc, char** argv) {
  // Writes to a child that has gone away must fail with EPIPE, not end the host.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  return quorvel::app::run_app(args);
}
