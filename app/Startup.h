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

// The start-up steps, in order: file types, the application object with its
// menu bar, the application's menu handlers, the main window.
int _Startup();
void _InitFileTypes();
void _NewAppInstance();
void _ApplicationAddMenuHandlers();
void _MakeDefaultView();

}  // namespace app
