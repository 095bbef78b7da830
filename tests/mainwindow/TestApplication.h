#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/gui/Application.h"
#include "platform/gui/Browser.h"
#include "platform/gui/MessageBox.h"

// The application object of a test program: Qt on the offscreen platform,
// the preferences in a private folder, message boxes and browser calls
// recorded instead of shown.
class TestApplication {
public:
  static TestApplication& get() {
    static TestApplication app;
    // A test that closed the last window ended that run; the next test
    // starts on a new application object, whose requests are not cancelled.
    if (app.app_->isQuitting()) app.app_ = std::make_unique<platform::Application>();
    return app;
  }

  std::vector<std::string> messages;
  std::vector<std::string> openedURLs;
  platform::Application& application() { return *app_; }

  void clearRecords() {
    messages.clear();
    openedURLs.clear();
  }

private:
  ~TestApplication() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  TestApplication() {
    namespace fs = std::filesystem;
    const fs::path home = home_ = fs::temp_directory_path() / ("pelmora-mainwindow-test-" + std::to_string(getpid()));
    fs::create_directories(home / "config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    platform::GuiRuntime::ensure();
    app_ = std::make_unique<platform::Application>();
    platform::MessageBox::setPresenter([this](const std::string& text) { messages.push_back(text); });
    platform::Browser::setOpener([this](const std::string& url) { openedURLs.push_back(url); });
  }

  std::filesystem::path home_;
  std::unique_ptr<platform::Application> app_;
};
