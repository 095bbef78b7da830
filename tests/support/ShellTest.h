#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/settings/Preferences.h"
#include "platform/gui/Application.h"
#include "platform/gui/Browser.h"
#include "platform/gui/FolderChooser.h"
#include "platform/gui/Keyboard.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/System.h"
#include "platform/gui/Window.h"
#include "tests/support/TempFolder.h"

namespace shelltest {

// An application object that keeps the exceptions reaching it.
class RecordingApplication : public platform::Application {
 public:
  std::vector<std::string> exceptions;
  bool Event_UnhandledException(const std::exception& error) override {
    exceptions.push_back(error.what());
    return true;
  }
};

// Shows the window and waits until Qt has made it the active window.
inline void bringToFront(platform::Window& window) {
  window.show();
  QElapsedTimer clock;
  clock.start();
  while (QApplication::activeWindow() != window.widget() && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(QApplication::activeWindow(), window.widget());
}

// Every test runs in a home folder of its own: HOME and XDG_CONFIG_HOME point
// into a fresh temporary folder, so the user's real preferences are never
// read or written. Message boxes, the browser and the folder chooser are
// answered by the test; the preferences store is read afresh.
template <class App = RecordingApplication>
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::GuiRuntime::ensure();
    QCoreApplication::setApplicationVersion("1.0.3");
    homeFolder.emplace("pelmora-shell-test", "/tmp");
    home = homeFolder->path();
    config = home / "config";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::unsetenv("XDG_DESKTOP_DIR");
    app = std::make_unique<App>();
    app::Preferences::Discard();
    platform::MessageBox::setPresenter([this](const std::string& text) { messages.push_back(text); });
    platform::Browser::setOpener([this](const std::string& url) { openedURLs.push_back(url); });
    platform::FolderChooser::setChooser([this](const std::string&) { return chosenFolder; });
  }

  void TearDown() override {
    app.reset();
    QCoreApplication::processEvents();
    app::Preferences::Discard();
    platform::MessageBox::setPresenter(nullptr);
    platform::Browser::setOpener(nullptr);
    platform::FolderChooser::setChooser(nullptr);
    platform::Keyboard::setShiftKeyOverride(std::nullopt);
    platform::System::setRandomSource(nullptr);
    homeFolder.reset();
  }

  std::filesystem::path prefsFile() const { return config / "Pelmora Preferences"; }

  std::optional<testsupport::TempFolder> homeFolder;
  std::filesystem::path home;
  std::filesystem::path config;
  std::unique_ptr<App> app;
  std::vector<std::string> messages;
  std::vector<std::string> openedURLs;
  std::optional<std::string> chosenFolder;
};

}  // namespace shelltest
