#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/ItemNames.h"

class QApplication;
class QObject;

namespace platform {

class MenuBar;
class MenuItem;
class Window;

// Owns Qt's application object for the life of the process. main() makes one
// on its stack; tests call ensure(), which makes one on first use.
class GuiRuntime {
 public:
  GuiRuntime(int& argc, char** argv);
  // Drops what the modules keep for the run (releaseAtShutdown), then Qt's
  // application object.
  ~GuiRuntime();
  GuiRuntime(const GuiRuntime&) = delete;
  GuiRuntime& operator=(const GuiRuntime&) = delete;

  // Makes Qt's application object when none exists yet (no arguments).
  static void ensure();

  // A module that keeps Qt objects for the whole run (cached sounds and
  // pictures) hands over how to drop them. They must go while Qt's
  // application object is still there, not among the exit handlers after
  // main(), when Qt's own services are already gone. Run last registered
  // first; a process whose runtime came from ensure() never runs them.
  static void releaseAtShutdown(std::function<void()> release);

 private:
  std::unique_ptr<QApplication> app_;
};

// The application object: one per process, registered by its constructor.
// It receives the application-wide events, holds the menu bar shared by the
// windows, the application's menu handlers and the window list.
class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The registered application object, or nullptr.
  static Application* instance();

  // Application events. Event_Open runs once, from run(), before the event
  // loop; Event_Close runs once, when the application quits.
  virtual void Event_Open() {}
  virtual void Event_Close() {}
  // Runs in every enabling pass, before the frontmost window's.
  virtual void Event_EnableMenuItems() {}
  // An exception that escaped an event or menu handler; true lets the
  // program go on.
  virtual bool Event_UnhandledException(const std::exception&) { return false; }
  // A document handed over by the system (POSIX path).
  virtual void Event_OpenDocument(const std::string&) {}

  void setMenuBar(std::shared_ptr<MenuBar> menuBar);
  MenuBar* menuBar() const { return menuBar_.get(); }
  std::shared_ptr<MenuBar> sharedMenuBar() const { return menuBar_; }

  // Binds a handler to a menu item's name (any letter case). A handler
  // returns true when it handled the command.
  void addMenuHandler(const std::string& itemName, std::function<bool()> handler);

  // Quit when the last window has closed.
  bool autoQuit() const { return autoQuit_; }
  void setAutoQuit(bool on) { autoQuit_ = on; }

  // Version numbers, read from the application's version text
  // "major.minor.stage" (QCoreApplication::applicationVersion).
  int majorVersion() const;
  int minorVersion() const;
  int stageCode() const;

  // Raises Event_Open, then runs the event loop until the application quits;
  // returns the exit status.
  int run();
  // The standard quit: Event_Close (once), then the event loop ends.
  void quit();
  bool isQuitting() const { return quitting_; }

  // The open windows, front to back; empty when none is open.
  std::vector<std::shared_ptr<Window>> windows() const { return windows_; }
  int windowCount() const { return static_cast<int>(windows_.size()); }
  // The window at index (0 is the frontmost), or nullptr when out of range.
  std::shared_ptr<Window> windowAt(int index) const;
  std::shared_ptr<Window> frontmostWindow() const { return windowAt(0); }

  // A chosen menu item: offered to the frontmost window's handlers, then to
  // the application's; the first that returns true ends the dispatch. When
  // none does, the standard action runs (quit for the Quit item, text
  // editing for the Edit items). Returns whether a handler took it.
  bool dispatchMenuCommand(MenuItem& item);
  // Offers a command to the application's own handlers only.
  bool handleMenuCommand(const std::string& itemName);
  // The enabling pass that runs before a menu opens and before a shortcut
  // fires: automatic items are enabled, the others disabled, then
  // Event_EnableMenuItems of the application and of the frontmost window.
  void enableMenuItems();

  // Window list upkeep, called by Window.
  void windowOpened(const std::shared_ptr<Window>& window);
  void windowActivated(Window& window);
  void windowClosed(Window& window);

 private:
  void releaseClosed(const Window* window);

  std::shared_ptr<MenuBar> menuBar_;
  MenuHandlers handlers_;
  std::vector<std::shared_ptr<Window>> windows_;
  // Closed windows, kept until control is back in an event loop.
  std::vector<std::shared_ptr<Window>> closed_;
  // The receiver of those releases; it goes with the application object,
  // and the releases still due with it.
  std::unique_ptr<QObject> releaser_;
  bool autoQuit_ = false;
  bool quitting_ = false;
};

}  // namespace platform
