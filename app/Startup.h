#pragma once

#include <memory>
#include <string>
#include <vector>

namespace app {

// A kind of document the application declares to the system.
struct FileType {
  std::string name;
  std::vector<std::string> extensions;
  std::string macType;
  std::string macCreator;
};

namespace FileTypes {
inline std::shared_ptr<FileType> pAllFiles;
void _Initialize();
}  // namespace FileTypes

// The process: makes the GUI run time, runs the start-up steps, then the
// event loop until the application quits; returns the exit status.
int _Main(int argc, char** argv);

// Runs _Main and ends the process with its status. When _Main returns,
// everything of the application is saved and released; what the exit
// handlers would still run is the libraries' own teardown, and there Qt
// Multimedia's audio engine races its own audio thread when a sound has just
// played. So the process ends without them.
[[noreturn]] void RunProcess(int argc, char** argv);

// The start-up steps, in order: file types, the application object with its
// menu bar, the application's menu handlers, the main window.
int _Startup();
void _InitFileTypes();
void _NewAppInstance();
void _ApplicationAddMenuHandlers();
void _MakeDefaultView();

}  // namespace app
