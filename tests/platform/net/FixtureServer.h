#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
    // Close-on-exec, so that no other child (a second server, a process a
    // test forks) holds the pipe open; the dup2 below clears it on stdout.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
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
    // Python alone may take several seconds to start on a loaded machine: the
    // port line is waited for until it comes or the script ends (end of
    // file), bounded only so that a hung interpreter cannot hold the test.
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    char c = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (c != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int ready = poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready != 1) break;
      const ssize_t got = read(out[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) break;
      if (c != '\n') line += c;
    }
    close(out[0]);
    port_ = c == '\n' ? std::atoi(line.c_str()) : 0;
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

  // The requests the server has seen, one JSON object a line. The log is
  // always answered at once; the time-out only guards against a dead server,
  // so it is far above what a loaded machine takes.
  std::vector<std::string> Requests() const {
    HttpSocket socket;
    std::string log = socket.Get(Url("/__log"), kLogSeconds);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(log.substr(start, end - start));
    return lines;
  }
  void ForgetRequests() const {
    HttpSocket socket;
    socket.Get(Url("/__reset"), kLogSeconds);
  }

 private:
  static constexpr std::int32_t kLogSeconds = 60;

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
