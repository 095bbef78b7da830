#include <unistd.h>

#include <cstdio>

#include "app/Startup.h"

// When _Main returns, everything of the application is saved and released.
// What the exit handlers would still run is the libraries' own teardown, and
// there Qt Multimedia's audio engine races its own audio thread when a sound
// has just played, so the process ends here instead.
int main(int argc, char** argv) {
  const int status = app::_Main(argc, argv);
  std::fflush(nullptr);
  _exit(status);
}
