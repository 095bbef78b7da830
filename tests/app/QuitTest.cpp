// How the application process ends: the real start-up, the real event loop
// and the real quit, in a child process (app_quit_probe, see QuitProbe.cpp)
// whose exit status and time to exit are checked here.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "platform/gui/Application.h"
#include "platform/Exceptions.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/net/FixtureServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kAddress = "http://issuu.com/someone/docs/mag";
// The document page trickles in over a few seconds: the job waits on it.
constexpr const char* kLateAddress = "http://issuu.com/slow?gap=1";

struct ProbeRun {
  int status = -1;  // exit status, or -1 when it did not exit by itself
  int signal = 0;   // the signal that ended it, if one did
  std::vector<std::string> lines;
  double quitSeconds = -1;  // from "quitting" to the end of the process
};

// One probe run in a home of its own, its requests going to the loopback
// fixture server.
class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::GuiRuntime::ensure();  // for the fixture pictures
    fs::create_directories(scratch.Path("home/Desktop"));
    fs::create_directories(scratch.Path("home/config"));
    fs::create_directories(scratch.Path("run"));
    fs::permissions(scratch.Path("run"), fs::perms::owner_all);
    fs::create_directories(scratch.Path("www"));
    server = std::make_unique<platform::testing::FixtureServer>(scratch.Path("www"));
    putIssuuDocument(2);
  }

  void put(const std::string& relative, const std::string& body) const {
    const fs::path file = scratch.Path("www/" + relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
  }
  void putPicture(const std::string& relative, int w, int h) const {
    put(relative, "");
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 150));
    ASSERT_TRUE(image.save(QString::fromStdString(scratch.Path("www/" + relative)), "PNG"));
  }
  void putIssuuDocument(int pages) const {
    put("issuu.com/someone/docs/mag",
        R"(<html><script>window.app.server.model = {"loadingInfoText":"Mag","documentId":"doc-1"};</script></html>)");
    put("document.issuu.com/doc-1/document.xml", "<document pageCount=\"" + std::to_string(pages) + "\"/>");
    for (int p = 1; p <= pages; ++p) {
      putPicture("image.issuu.com/doc-1/jpg/page_" + std::to_string(p) + "_thumb_small.jpg", 30, 40);
      putPicture("image.issuu.com/doc-1/jpg/page_" + std::to_string(p) + ".jpg", 300, 400);
    }
  }

  ProbeRun run(const std::string& scenario, const std::string& address = {}) const {
    // This process's environment, less what the probe gets of its own.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto replaced = [&entry](const char* prefix) { return entry.rfind(prefix, 0) == 0; };
      if (!replaced("HOME=") && !replaced("XDG_") && !replaced("TMPDIR=") && !replaced("QT_QPA_PLATFORM=") &&
          !replaced("http_proxy=") && !replaced("https_proxy="))
        env.push_back(entry);
    }
    env.push_back("HOME=" + scratch.Path("home"));
    env.push_back("XDG_CONFIG_HOME=" + scratch.Path("home/config"));
    env.push_back("TMPDIR=" + scratch.Path("run"));
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("http_proxy=" + server->Origin());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string probe = PELMORA_QUIT_PROBE;
    std::vector<std::string> words{probe, scenario};
    if (!address.empty()) words.push_back(address);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ProbeRun result;
    if (rc != 0) {
      close(out[0]);
      ADD_FAILURE() << "cannot start " << probe;
      return result;
    }

    // Lines as they come; the pipe closes when the process has ended.
    std::optional<Clock::time_point> quitAt;
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    std::string line;
    char c = 0;
    pollfd wait{out[0], POLLIN, 0};
    while (Clock::now() < deadline && poll(&wait, 1, 100) >= 0) {
      if ((wait.revents & (POLLIN | POLLHUP)) == 0) continue;
      if (read(out[0], &c, 1) != 1) break;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "quitting") quitAt = Clock::now();
      result.lines.push_back(line);
      line.clear();
    }
    close(out[0]);
    // The pipe closes a moment before the process can be waited for: its
    // pidfd turns readable when it has ended.
    int status = 0;
    pid_t ended = 0;
    // Through syscall: Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) ADD_FAILURE() << "no pidfd for the probe: " << platform::SystemErrorText(errno);
    if (process >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd end{process, POLLIN, 0};
      if (poll(&end, 1, static_cast<int>(std::max<long long>(left, 0))) == 1)
        ended = waitpid(pid, &status, 0);
      close(process);
    }
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << scenario << ": the process did not end";
      return result;
    }
    if (quitAt) result.quitSeconds = std::chrono::duration<double>(Clock::now() - *quitAt).count();
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
  }

  platform::testing::ScratchFolder scratch;
  std::unique_ptr<platform::testing::FixtureServer> server;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// Ended by itself with status 0 within a second of "quitting", having printed
// the expected line (when one is given) on the way.
void expectQuickCleanExit(const ProbeRun& result, const char* expectedLine) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0) << joined(result.lines);
  EXPECT_GE(result.quitSeconds, 0) << joined(result.lines);
  EXPECT_LT(result.quitSeconds, 1.0);
  if (expectedLine != nullptr) {
    const auto& l = result.lines;
    EXPECT_NE(std::find(l.begin(), l.end(), expectedLine), l.end()) << joined(l);
  }
}

TEST_F(QuitTest, QuittingEndsTheProcessWithStatusZeroWithinASecond) {
  const struct {
    const char* scenario;
    const char* address;
    const char* jobLine;  // what the probe saw of the job, or nullptr
  } cases[] = {
      {"idle", "", nullptr},
      {"job-ctrl-q", kAddress, "job done"},  // after the job's sounds played
      {"job-close", kAddress, "job done"},
      {"waiting-ctrl-q", kLateAddress, "job working"},
      {"help-ctrl-q", "", nullptr},  // windows without a menu bar of their own
      {"about-ctrl-q", "", nullptr},
      {"preferences-ctrl-q", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    expectQuickCleanExit(run(c.scenario, c.address), c.jobLine);
  }
  // The finished jobs saved their archives.
  EXPECT_TRUE(fs::exists(scratch.Path("home/Desktop/Mag.cbz")));
}

// The sounds are on, as on a first run. A sound still starting when the
// process ends (its samples loading, its stream opening) holds up no exit
// and brings down nothing, with or without an audio device.
TEST_F(QuitTest, QuittingRightAfterASoundStartsEndsTheProcessWithStatusZero) {
  const struct {
    const char* scenario;
    const char* address;
    const char* soundLine;
  } cases[] = {
      {"sound-ctrl-q", "", "sounds played: 3"},  // then Ctrl+Q in the same event
      {"job-start-ctrl-q", kAddress, "sounds played: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    expectQuickCleanExit(run(c.scenario, c.address), c.soundLine);
  }
}

}  // namespace
