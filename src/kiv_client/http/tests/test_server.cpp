/*
 * Spawns the Python test server as a child process and builds URLs for it. The constructor wires
 * two pipes to the child's stdin and stdout, then blocks until a port number arrives on stdout.
 * url() and release() depend on that port, and instance() hands out the object only once it is
 * known.
 */
#include "test_server.hpp"

#include <curl/curl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace quorvel::kiv_client::testing {

TestServer& TestServer::instance() {
  static TestServer server;
  return server;
}

TestServer::TestServer() {
  // The tests talk to 127.0.0.1 directly, whatever proxy the environment names.
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // The child must not keep the write end of its own stdin, or it would see no end of input when
  // the parent goes away.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  const char* argv[] = {QUORVEL_PYTHON, QUORVEL_TEST_SERVER_SCRIPT, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, QUORVEL_PYTHON, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    throw std::runtime_error("cannot start the test server");
  }
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  // With this copy closed, the read below meets end of file if the child dies before printing a
  // port, instead of blocking.
  close(from_child[1]);
  stdin_fd_ = to_child[1];  // kept open for the life of the process; its close ends the server
  FILE* out = fdopen(from_child[0], "r");
  if (out == nullptr || std::fscanf(out, "%d", &port_) != 1) throw std::runtime_error("no port from the test server");
  std::fclose(out);
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::release(const std::string& key) const {
  CURL* h = curl_easy_init();
  const std::string target = url("/release?key=" + key);
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Claiming all bytes as consumed discards the body, which curl would otherwise write to stdout.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  curl_easy_perform(h);
  curl_easy_cleanup(h);
}

std::string to_hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes: 0xE2 gives "e2".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace quorvel::kiv_client::testing
