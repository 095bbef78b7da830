#include "app/Startup.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include <QCoreApplication>

#include "app/Menu.h"
#include "app/Pelmora.h"
#include "app/settings/AppStrings.h"
#include "platform/BinaryStream.h"
#include "platform/gui/Application.h"

#include "jobs/NetworkEventPump.h"
#include "mainwindow/HomeWindow.h"

namespace app {
namespace {
std::unique_ptr<Pelmora> gApplication;
}

void FileTypes::_Initialize() {
  pAllFiles = std::make_shared<FileType>(FileType{"All Files", {}, "????", "????"});
}

void _InitFileTypes() { FileTypes::_Initialize(); }

void _NewAppInstance() {
  gApplication = std::make_unique<Pelmora>();
  gApplication->setMenuBar(Menu::instance());
}

void _ApplicationAddMenuHandlers() {
  Pelmora* app = &App();
  app->addMenuHandler("itemAbout", [app] { return app->_itemAbout_Action(); });
  app->addMenuHandler("itemHelp", [app] { return app->_itemHelp_Action(); });
  app->addMenuHandler("FileQuit", [app] { return app->_FileQuit_Action(); });
  app->addMenuHandler("itemPreferences", [app] { return app->_itemPreferences_Action(); });
}

void _MakeDefaultView() { mainwindow::HomeWindow::instance(); }

int _Startup() {
  _InitFileTypes();
  _NewAppInstance();
  _ApplicationAddMenuHandlers();
  // Page requests run the interface's events while they wait.
  jobs::installNetworkEventPump();
  _MakeDefaultView();
  return 0;
}

int _Main(int argc, char** argv) {
  // Under a file-size limit a write of a page or a member fails with its
  // reason instead of ending the application.
  platform::IgnoreFileSizeSignal();
  platform::GuiRuntime runtime(argc, argv);
  QCoreApplication::setApplicationName(AppStrings::AppName);
  QCoreApplication::setApplicationVersion(PELMORA_VERSION_TEXT);
  int status = 1;
  try {
    _Startup();
    status = gApplication->run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s could not go on: %s\n", AppStrings::AppName, error.what());
  }
  // Module objects go while Qt is still there to take their widgets down.
  gApplication.reset();
  Menu::release();
  FileTypes::pAllFiles.reset();
  return status;
}

void RunProcess(int argc, char** argv) {
  const int status = _Main(argc, argv);
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace app
