#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/HttpSocket.h"

extern char** environ;

namespace platform::testing {

// The loopback fixture server (fixture_server.py) for one test: started on a
// free port of 127.0.0.1, stopped (by its own process id) when the object
// goes. Pass a folder to serve fixture files from it (see the script), and
// a delay to make every answer wait that many seconds.
class FixtureServer {
 public:
  explicit FixtureServer(const std::string& root = "", double delaySeconds = 0) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(PELMORA_SOURCE_DIR) + "/tests/platform/net/fixture_server.py";
    std::vector<std::string> words{"python3", script};
    if (!root.empty()) words.insert(words.end(), {"--root", root});
    if (delaySeconds > 0) words.insert(words.end(), {"--delay", std::to_string(delaySeconds)});
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start python3");
    }
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    char c = 0;
    // Python behind a version manager's shims can take many seconds to
    // start on a machine busy with parallel tests.
    while (poll(&wait, 1, 60000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      stop();
      throw std::runtime_error("fixture server did not start");
    }
  }
  ~FixtureServer() { stop(); }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int Port() const { return port_; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return Origin() + path; }

  // The requests the server has seen, one JSON object a line.
  std::vector<std::string> Requests() const {
    HttpSocket socket;
    std::string log = socket.Get(Url("/__log"), 5);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(log.substr(start, end - start));
    return lines;
  }
  void ForgetRequests() const {
    HttpSocket socket;
    socket.Get(Url("/__reset"), 5);
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
  }

  pid_t pid_ = 0;
  int port_ = 0;
};

// Sends every request of this process to the fixture server while the
// object lives, so that service host names reach the fixture (https ones
// only as far as a refused tunnel request, which the server logs).
class ProxyThrough {
 public:
  explicit ProxyThrough(const FixtureServer& server) {
    setenv("http_proxy", server.Origin().c_str(), 1);
    setenv("https_proxy", server.Origin().c_str(), 1);
  }
  ~ProxyThrough() {
    unsetenv("http_proxy");
    unsetenv("https_proxy");
  }
  ProxyThrough(const ProxyThrough&) = delete;
  ProxyThrough& operator=(const ProxyThrough&) = delete;
};

}  // namespace platform::testing
