/*
 * Runs a Python HTTP server as a child process for as long as the object lives. The constructor
 * passes it the plan and a log path, then blocks until the child prints its port as the first line
 * of its output. requests() reads the log afresh, and the destructor stops the child before
 * deleting the log's folder.
 */
#include "http_test_server.hpp"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace zentora_attest::testing {

HttpTestServer::HttpTestServer(const nlohmann::json& plan) {
  char dir_template[] = "/tmp/zentora-http-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp");
  log_ = std::filesystem::path(dir_template) / "requests.log";
  quorvel::ChildSpec spec;
  spec.program = "python3";
  spec.args = {std::string(ZENTORA_ATTEST_TEST_DIR) + "/http_test_server.py", plan.dump(), log_.string()};
  spec.stdout_mode = quorvel::ChildStream::kPipe;
  auto child = quorvel::ChildProcess::spawn(spec);
  if (!child) throw std::runtime_error("spawn: " + child.error_message());
  child_.emplace(std::move(*child));
  quorvel::UniqueFd out = child_->take_stdout();
  std::string line;
  char c = 0;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
  // If the child exits without printing, line is empty and stoi throws.
  port_ = std::stoi(line);
}

HttpTestServer::~HttpTestServer() {
  if (child_) child_->stop_and_reap();
  std::error_code ec;
  std::filesystem::remove_all(log_.parent_path(), ec);
}

std::vector<std::string> HttpTestServer::requests() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zentora_attest::testing
