#include "platform/gui/Application.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include "platform/gui/EventDispatcher.h"
#include "platform/gui/ItemNames.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Window.h"

namespace platform {
namespace {

Application* gInstance = nullptr;

// The layouts name the fonts of the system they were drawn on; these faces
// stand in for them wherever they are not installed.
void configureQt() {
  const QStringList sans{"DejaVu Sans", "Liberation Sans", "Noto Sans", "FreeSans"};
  QFont::insertSubstitutions("Verdana", sans);
  QFont::insertSubstitutions("Helvetica", sans);
  QApplication::setQuitOnLastWindowClosed(false);
}

// Runs the enabling pass before Qt matches a key press against the menu
// shortcuts, so a shortcut finds its item enabled exactly as the menu would
// show it.
class ShortcutWatcher : public QObject {
 public:
  explicit ShortcutWatcher(Application& app) : app_(app) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) != 0)
        EventDispatcher::invoke([this] { app_.enableMenuItems(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Application& app_;
};

std::unique_ptr<ShortcutWatcher> gWatcher;

std::vector<std::function<void()>>& shutdownReleases() {
  static std::vector<std::function<void()>> releases;
  return releases;
}

int versionPart(int index) {
  const QStringList parts = QCoreApplication::applicationVersion().split('.');
  return index < parts.size() ? parts[index].toInt() : 0;
}

// The Edit items nobody handled act on the focused text, as text editing
// does everywhere.
bool standardEdit(const std::string& name) {
  QWidget* focus = QApplication::focusWidget();
  const std::string key = lowerCaseName(name);
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    if (key == "editundo") line->undo();
    else if (key == "editcut") line->cut();
    else if (key == "editcopy") line->copy();
    else if (key == "editpaste") line->paste();
    else if (key == "editclear") line->del();
    else if (key == "editselectall") line->selectAll();
    else return false;
    return true;
  }
  if (auto* area = qobject_cast<QPlainTextEdit*>(focus)) {
    if (key == "editundo") area->undo();
    else if (key == "editcut") area->cut();
    else if (key == "editcopy") area->copy();
    else if (key == "editpaste") area->paste();
    else if (key == "editclear") area->textCursor().removeSelectedText();
    else if (key == "editselectall") area->selectAll();
    else return false;
    return true;
  }
  return false;
}

}  // namespace

GuiRuntime::GuiRuntime(int& argc, char** argv) {
  if (QApplication::instance() == nullptr) app_ = std::make_unique<QApplication>(argc, argv);
  configureQt();
}

GuiRuntime::~GuiRuntime() {
  auto& releases = shutdownReleases();
  while (!releases.empty()) {
    const std::function<void()> release = std::move(releases.back());
    releases.pop_back();
    EventDispatcher::invoke(release);
  }
  // Objects handed to deleteLater after the event loop ended go now, while
  // Qt can still take them down.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app_.reset();
}

void GuiRuntime::releaseAtShutdown(std::function<void()> release) {
  if (release) shutdownReleases().push_back(std::move(release));
}

void GuiRuntime::ensure() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "pelmora";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
  configureQt();
}

Application::Application() : releaser_(std::make_unique<QObject>()) {
  GuiRuntime::ensure();
  gInstance = this;
  EventDispatcher::setUnhandledExceptionHandler(
      [this](const std::exception& error) { return Event_UnhandledException(error); });
  gWatcher = std::make_unique<ShortcutWatcher>(*this);
  QCoreApplication::instance()->installEventFilter(gWatcher.get());
}

// The windows still held go here, with their widgets, timers and pictures,
// while Qt's application object is still there.
Application::~Application() {
  releaser_.reset();
  std::vector<std::shared_ptr<Window>> held = std::move(windows_);
  held.insert(held.end(), closed_.begin(), closed_.end());
  closed_.clear();
  held.clear();
  if (gInstance != this) return;
  gInstance = nullptr;
  EventDispatcher::setUnhandledExceptionHandler(nullptr);
  gWatcher.reset();
}

Application* Application::instance() { return gInstance; }

void Application::setMenuBar(std::shared_ptr<MenuBar> menuBar) { menuBar_ = std::move(menuBar); }

void Application::addMenuHandler(const std::string& itemName, std::function<bool()> handler) {
  handlers_.add(itemName, std::move(handler));
}

int Application::majorVersion() const { return versionPart(0); }
int Application::minorVersion() const { return versionPart(1); }
int Application::stageCode() const { return versionPart(2); }

int Application::run() {
  EventDispatcher::invoke([this] { Event_Open(); });
  if (quitting_) return 0;
  return QApplication::exec();
}

void Application::quit() {
  if (quitting_) return;
  quitting_ = true;
  EventDispatcher::invoke([this] { Event_Close(); });
  QCoreApplication::exit(0);
}

std::shared_ptr<Window> Application::windowAt(int index) const {
  if (index < 0 || index >= windowCount()) return nullptr;
  return windows_[static_cast<std::size_t>(index)];
}

bool Application::handleMenuCommand(const std::string& itemName) { return handlers_.handle(itemName); }

bool Application::dispatchMenuCommand(MenuItem& item) {
  // Hold the window: its handler may close it.
  if (auto front = frontmostWindow(); front && front->handleMenuCommand(item.name())) return true;
  if (handleMenuCommand(item.name())) return true;
  if (item.role() == MenuItem::Role::Quit) quit();
  else standardEdit(item.name());
  return false;
}

void Application::enableMenuItems() {
  auto front = frontmostWindow();
  for (MenuBar* bar : {menuBar_.get(), front ? front->menuBar() : nullptr}) {
    if (bar == nullptr) continue;
    for (MenuItem* item : bar->leafItems())
      if (!item->isSeparator()) item->setEnabled(item->autoEnable());
  }
  EventDispatcher::invoke([this] { Event_EnableMenuItems(); });
  if (front) EventDispatcher::invoke([&front] { front->Event_EnableMenuItems(); });
}

void Application::windowOpened(const std::shared_ptr<Window>& window) {
  windows_.insert(windows_.begin(), window);
}

void Application::windowActivated(Window& window) {
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [&window](const auto& w) { return w.get() == &window; });
  if (found == windows_.end() || found == windows_.begin()) return;
  std::rotate(windows_.begin(), found, found + 1);
}

void Application::windowClosed(Window& window) {
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [&window](const auto& w) { return w.get() == &window; });
  if (found == windows_.end()) return;
  // Released once control is back in an event loop: the closing window's
  // own handlers may still be on the stack.
  closed_.push_back(std::move(*found));
  windows_.erase(found);
  const Window* closing = &window;
  QMetaObject::invokeMethod(
      releaser_.get(), [this, closing] { releaseClosed(closing); }, Qt::QueuedConnection);
  if (autoQuit_ && windows_.empty()) quit();
}

void Application::releaseClosed(const Window* window) {
  auto found = std::find_if(closed_.begin(), closed_.end(),
                            [window](const auto& w) { return w.get() == window; });
  if (found == closed_.end()) return;
  // Off the list before it goes: its destruction may close other windows.
  std::shared_ptr<Window> last = std::move(*found);
  closed_.erase(found);
}

}  // namespace platform
