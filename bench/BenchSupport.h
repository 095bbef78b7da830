#pragma once

// What the benchmark programs share: each measured run in its own child
// process (so a peak of memory is that run's own), a private scratch folder,
// and numbers taken from the command line.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
  // Processor time in the program and in the system for it: on a busy
  // machine these move less than the wall time does.
  double userSeconds = 0;
  double systemSeconds = 0;
};

// Runs work in a child process; its wall time, peak resident memory, and
// whether it exited with 0.
inline Run InChild(const std::function<int()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  run.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  return run;
}

// The numbers given as arguments, or the defaults when there are none.
inline std::vector<int> NumbersFromArgs(int argc, char** argv, std::vector<int> defaults) {
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) numbers.push_back(std::atoi(argv[i]));
  return numbers.empty() ? defaults : numbers;
}

// A new private folder below the temporary folder; empty on failure.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace bench
