#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace platform::testing {

// Runs work in a child process as an ordinary user, since root reads and
// writes any file whatever its mode: as "nobody" when this runs as root, in
// which case the child's folder `own` is handed to that user first and the
// folder `scratch` above it opened to others for passing through.
// Returns what work returns (empty for success) or why the child died.
inline std::string AsOrdinaryUser(const std::string& scratch, const std::string& own,
                                  const std::function<std::string()>& work) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  if (root && (chmod(scratch.c_str(), 0711) != 0 || chown(own.c_str(), kNobody, kNobody) != 0)) {
    return "cannot hand the scratch folder over";
  }
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string result;
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      result = "cannot become an ordinary user";
    } else {
      try {
        result = work();
      } catch (...) {
        result = "exception in the child";
      }
    }
    const ssize_t written = write(channel[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child failed: " + result;
  }
  return result;
}

}  // namespace platform::testing
