#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/gui/Browser.h"
#include "platform/gui/MessageBox.h"
#include "tests/support/TempFolder.h"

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
  ~TestApplication() = default;

  TestApplication() : home_("pelmora-mainwindow-test", std::filesystem::temp_directory_path()) {
    const std::string config = home_ / "config";
    std::filesystem::create_directory(config);
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    platform::GuiRuntime::ensure();
    app_ = std::make_unique<platform::Application>();
    platform::MessageBox::setPresenter([this](const std::string& text) { messages.push_back(text); });
    platform::Browser::setOpener([this](const std::string& url) { openedURLs.push_back(url); });
  }

  testsupport::TempFolder home_;
  std::unique_ptr<platform::Application> app_;
};
