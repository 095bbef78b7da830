/*
 * Tests a menu model whose items are found by name in any case, whose commands pass from the front
 * window to the application, and whose enabling pass runs before a menu opens and before a
 * modified shortcut. The fixture builds one File menu holding an item, a separator, a manually
 * enabled item and a Quit item, and installs it on an application that counts enabling passes.
 * Teardown destroys the application and then processes events, so deferred deletions finish before
 * the next test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "platform/gui/Application.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Window.h"

namespace {

using namespace platform;

class PassCountingApplication : public Application {
 public:
  // This is incremented once for each application-level enabling event, so tests can count passes.
  int passes = 0;
  void Event_EnableMenuItems() override { ++passes; }
};

class HandlerWindow : public Window {
 public:
  HandlerWindow() : Window(WindowLayout{.menuBarVisible = true}) {}
  bool enableQuiet = false;
  // When enableQuiet is set, this window enables the item that automatic enabling leaves alone.
  void Event_EnableMenuItems() override {
    if (enableQuiet) menuBar()->child("quiet")->setEnabled(true);
  }
};

// The name, not the text, is what child lookups and menu handlers match against.
std::shared_ptr<MenuItem> item(const char* name, const char* text, MenuItem::Role role = MenuItem::Role::Plain) {
  auto i = std::make_shared<MenuItem>(text, role);
  i->setName(name);
  return i;
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<PassCountingApplication>();
    bar = std::make_shared<MenuBar>();
    auto file = item("FileMenu", "&File");
    file->setAutoEnable(false);
    bar->append(file);
    file->append(item("itemOpen", "&Open"));
    // The text "-" makes a separator, as the name-lookup test checks.
    file->append(item("sep", "-"));
    auto quiet = item("quiet", "Quiet");
    quiet->setAutoEnable(false);
    file->append(quiet);
    auto quit = item("FileQuit", "Quit", MenuItem::Role::Quit);
    quit->setShortcut("Cmd+Q");
    file->append(quit);
    app->setMenuBar(bar);
  }
  void TearDown() override {
    app.reset();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<PassCountingApplication> app;
  std::shared_ptr<MenuBar> bar;
};

TEST(MenuShortcuts, CmdBecomesCtrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cmd+O", "Ctrl+O"}, {"Cmd+Shift+O", "Ctrl+Shift+O"}, {"Cmd+,", "Ctrl+,"}, {"", ""}, {"Shift+F1", "Shift+F1"}};
  // Only Cmd is rewritten; other modifiers and an empty text pass through unchanged.
  for (const auto& [from, to] : cases) EXPECT_EQ(toQtShortcut(from), to);
}

TEST_F(MenuTest, ItemsAreFoundByNameAtAnyDepthInAnyCase) {
  EXPECT_EQ(bar->child("fileQUIT")->text(), "Quit");
  // The count of 4 includes the separator, and leafItems also finds those same four items under
  // File.
  EXPECT_EQ(bar->child("filemenu")->count(), 4);
  EXPECT_EQ(bar->child("nothing"), nullptr);
  EXPECT_TRUE(bar->child("sep")->isSeparator());
  EXPECT_EQ(bar->leafItems().size(), 4u);
}

TEST_F(MenuTest, CommandGoesToTheFrontWindowThenToTheApplication) {
  std::vector<std::string> calls;
  auto back = Window::create<HandlerWindow>();
  back->addMenuHandler("itemOpen", [&calls] { calls.push_back("back"); return true; });
  auto front = Window::create<HandlerWindow>();
  // Returning false passes the command on. The back window's handler is never called, so after the
  // front window the application is asked next.
  front->addMenuHandler("ITEMOPEN", [&calls] { calls.push_back("front"); return false; });
  app->addMenuHandler("itemopen", [&calls] { calls.push_back("app"); return true; });

  bar->child("itemOpen")->action()->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"front", "app"}));

  calls.clear();
  // With a front-window handler that returns true, the command stops there and the application
  // never sees it.
  front->addMenuHandler("itemOpen", [&calls] { calls.push_back("front"); return true; });
  bar->child("itemOpen")->action()->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"front"}));
}

TEST_F(MenuTest, UnhandledQuitQuits) {
  // Because the only handler returns false, Quit is left unhandled and the application starts
  // quitting.
  app->addMenuHandler("FileQuit", [] { return false; });
  bar->child("FileQuit")->action()->trigger();
  EXPECT_TRUE(app->isQuitting());
}

TEST_F(MenuTest, EnablingPassRunsBeforeMenusAndShortcuts) {
  auto window = Window::create<HandlerWindow>();
  MenuItem* quiet = bar->child("quiet");
  // The item is enabled first, so the pass is seen turning it off.
  quiet->setEnabled(true);
  app->enableMenuItems();
  EXPECT_FALSE(quiet->isEnabled());  // automatic enabling is off
  EXPECT_TRUE(bar->child("itemOpen")->isEnabled());
  window->enableQuiet = true;
  app->enableMenuItems();
  // The second pass shows window handlers running after the application's automatic enabling.
  EXPECT_TRUE(quiet->isEnabled());  // the frontmost window's event speaks last

  const int before = app->passes;
  // Emitting aboutToShow stands in for the menu opening, which must trigger exactly one pass.
  emit bar->child("FileMenu")->menu()->aboutToShow();
  EXPECT_EQ(app->passes, before + 1);
  // Ctrl+Q is a modified key, as the translated Cmd+Q shortcut is, so it triggers a pass. The
  // plain Q below is typing and does not.
  QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::sendEvent(window->widget(), &shortcut);
  EXPECT_EQ(app->passes, before + 2);
  QKeyEvent typing(QEvent::ShortcutOverride, Qt::Key_Q, Qt::NoModifier);
  QCoreApplication::sendEvent(window->widget(), &typing);
  EXPECT_EQ(app->passes, before + 2);
}

TEST_F(MenuTest, WindowsShareOneMenuBar) {
  auto first = Window::create<HandlerWindow>();
  auto second = Window::create<HandlerWindow>();
  // Each window has its own QMenuBar widget, yet their first actions are the same object, taken
  // from the shared model.
  auto* firstBar = first->widget()->findChild<QMenuBar*>();
  auto* secondBar = second->widget()->findChild<QMenuBar*>();
  ASSERT_NE(firstBar, nullptr);
  ASSERT_NE(secondBar, nullptr);
  EXPECT_NE(firstBar, secondBar);
  EXPECT_EQ(firstBar->actions().at(0), secondBar->actions().at(0));
  // The content starts below the bar and keeps its layout size.
  EXPECT_EQ(first->height(), 200);
  EXPECT_EQ(first->contentWidget()->height(), 200);
}

}  // namespace
