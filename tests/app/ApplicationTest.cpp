/*
 * Tests the application object with its menu bar in place: the items and their names, the enabling
 * pass, exceptions raised in handlers, the order in which quitting closes windows, saving
 * preferences on close, the Help and About windows, and menu shortcuts typed into any window. The
 * fixture installs the shared Menu with the application's handlers before each test and releases
 * it after the shell's own teardown. Commands run either through an item's action()->trigger() or
 * as key clicks through Qt's shortcut handling, and the tests read the alerts the fixture collects
 * in messages.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QTimer>

#include "app/ExceptionHelpers.h"
#include "app/Menu.h"
#include "app/Pelmora.h"
#include "app/Startup.h"
#include "app/dialogs/AboutBox.h"
#include "app/dialogs/HelpWindow.h"
#include "app/settings/Preferences.h"
#include "app/settings/PreferencesWindow.h"
#include "platform/FolderItem.h"
#include "platform/gui/Keyboard.h"
#include "tests/support/Files.h"
#include "tests/support/ShellTest.h"

namespace {

using app::Pelmora;
using shelltest::bringToFront;
using testsupport::ReadFile;

// The application object as start-up leaves it, without the main window.
class ApplicationTest : public shelltest::ShellTest<Pelmora> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app->setMenuBar(app::Menu::instance());
    app::_ApplicationAddMenuHandlers();
  }
  // The shell is torn down before the Menu is released, the reverse of the order SetUp used.
  void TearDown() override {
    ShellTest::TearDown();
    app::Menu::release();
  }
  // Dereferences the lookup unchecked, so it is only for names the menu bar is known to hold.
  platform::MenuItem& item(const char* name) { return *app->menuBar()->child(name); }
};

// A window that refuses to close while told to.
class StubbornWindow : public platform::Window {
 public:
  // Event_CancelClose answers refuse, so a window made here blocks closing until a test clears
  // refuse; closes counts the Event_Close calls that actually reached it.
  StubbornWindow() : Window(platform::WindowLayout{.title = "stubborn"}) {}
  bool refuse = true;
  int closes = 0;
  bool Event_CancelClose() override { return refuse; }
  void Event_Close() override { ++closes; }
};

TEST_F(ApplicationTest, MenuBarHoldsEveryItemByName) {
  EXPECT_EQ(app::Menu::instance(), app::Menu::instance());
  // Each row gives an item's name, the name of its parent menu, its text with the "&" mnemonic
  // marker, its shortcut, and whether it enables itself.
  const struct {
    const char* name;
    const char* menu;
    const char* text;
    const char* keys;  // as Qt shows the shortcut
    bool autoEnable;
  } rows[] = {
      {"itemOpenFile", "FileMenu", "&Open File...", "Ctrl+O", true},
      {"itemOpenFolder", "FileMenu", "Open &Folder...", "Ctrl+Shift+O", true},
      {"itemOpenRecent", "FileMenu", "Open Recent", "Ctrl+R", false},
      {"itemClose", "FileMenu", "&Close", "Ctrl+W", true},
      {"itemPageSetup", "FileMenu", "Page Set&up...", "Ctrl+Shift+P", true},
      {"itemPrint", "FileMenu", "&Print...", "Ctrl+P", true},
      {"FileQuit", "FileMenu", "Quit", "Ctrl+Q", true},
      {"EditUndo", "UntitledMenu1", "&Undo", "Ctrl+Z", true},
      {"EditCut", "UntitledMenu1", "Cu&t", "Ctrl+X", true},
      {"EditCopy", "UntitledMenu1", "&Copy", "Ctrl+C", true},
      {"EditPaste", "UntitledMenu1", "&Paste", "Ctrl+V", true},
      {"EditClear", "UntitledMenu1", "C&lear", "", true},
      {"itemSelectAll", "UntitledMenu1", "Select &All", "Ctrl+A", false},
      {"itemPreferences", "UntitledMenu1", "Preferences", "Ctrl+,", true},
      {"itemHelp", "UntitledMenu0", "&Help", "", true},
      {"itemAbout", "UntitledMenu0", "&About...", "Ctrl+/", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    platform::MenuItem* found = app->menuBar()->child(r.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->parent()->name(), r.menu);
    EXPECT_EQ(found->text(), r.text);
    // PortableText writes the shortcut as "Ctrl+..." on every platform; an item without a shortcut
    // gives "", as EditClear and itemHelp expect.
    EXPECT_EQ(found->action()->shortcut().toString(QKeySequence::PortableText).toStdString(), r.keys);
    EXPECT_EQ(found->autoEnable(), r.autoEnable);
  }
  // Three menus holding 10, 10 and 2 entries; the first two counts are above the rows listed, so
  // they also take in separators such as UntitledMenu7.
  EXPECT_EQ(app->menuBar()->count(), 3);
  EXPECT_EQ(app->menuBar()->item(0)->count(), 10);
  EXPECT_EQ(app->menuBar()->item(1)->count(), 10);
  EXPECT_EQ(app->menuBar()->item(2)->count(), 2);
  EXPECT_TRUE(item("UntitledMenu7").isSeparator());
  // Looking up "itemabout" returns the same item as itemAbout(), so child names are matched
  // whatever their case.
  EXPECT_EQ(&app::itemAbout(), app->menuBar()->child("itemabout"));
}

TEST_F(ApplicationTest, OpenEventNamesTheApplicationInTheMenus) {
  app->Event_Open();
  // Event_Open rewrites three texts to carry the application's name, keeping each "&" mnemonic
  // where it was.
  EXPECT_EQ(app::FileQuit().text(), "Quit Pelmora");
  EXPECT_EQ(app::itemAbout().text(), "&About Pelmora...");
  EXPECT_EQ(app::itemHelp().text(), "Pelmora &Help");
}

TEST_F(ApplicationTest, ItemAccessorsNeedAnApplicationAndTheRightKind) {
  // With no menu bar the item accessors throw NilObjectException instead of handing back a null
  // item.
  app->setMenuBar(nullptr);
  EXPECT_THROW(app::itemAbout(), platform::NilObjectException);
  app->setMenuBar(app::Menu::instance());
  EXPECT_NO_THROW(app::itemClose());
}

TEST_F(ApplicationTest, EnablingPassSetsOpenRecentFromTheStore) {
  // With an empty recent store, Open Recent keeps its generic text and stays disabled, while
  // Select All stays off because it does not enable itself.
  app->enableMenuItems();
  EXPECT_EQ(item("itemOpenRecent").text(), "Open Recent");
  EXPECT_FALSE(item("itemOpenRecent").isEnabled());
  EXPECT_TRUE(item("itemOpenFile").isEnabled());
  EXPECT_FALSE(item("itemSelectAll").isEnabled());

  const auto file = home / "book.cbz";
  testsupport::WriteFile(file, "x");
  app->AddRecentlyOpenedItem(platform::FolderItem::FromPath(file.string()));
  app->enableMenuItems();
  EXPECT_EQ(item("itemOpenRecent").text(), "Open book.cbz");
  EXPECT_TRUE(item("itemOpenRecent").isEnabled());
  // With ShowPathForRecentItems on, the item names the full path instead of only the file name.
  app::Preferences::Prefs().Set("ShowPathForRecentItems", true);
  app->enableMenuItems();
  EXPECT_EQ(item("itemOpenRecent").text(), "Open " + file.string());

  std::filesystem::remove(file);  // a reference that no longer resolves
  app->enableMenuItems();
  EXPECT_EQ(item("itemOpenRecent").text(), "Open Recent");
  EXPECT_FALSE(item("itemOpenRecent").isEnabled());
}

TEST_F(ApplicationTest, ExceptionInAHandlerIsReportedOnceAndTheProgramGoesOn) {
  int after = 0;
  // RaiseException throws out of the handler, so the increment after it never runs.
  app->addMenuHandler("itemPrint", [&after]() -> bool {
    app::ExceptionHelpers::RaiseException("Disk is full");
    ++after;  // abandoned with the handler
    return true;
  });
  item("itemPrint").action()->trigger();
  ASSERT_EQ(messages.size(), 1u);
  // A report is "Exception: <kind>.", a blank line, then the message with a period appended.
  EXPECT_EQ(messages[0], "Exception: runtime error.\n\nDisk is full.");
  EXPECT_EQ(after, 0);
  item("itemHelp").action()->trigger();  // the next command runs as usual
  EXPECT_TRUE(app->HelpWindow);
}

TEST(ExceptionHelpers, KindAndReportTexts) {
  using platform::RuntimeException;
  // Report finds the kind text through TypeName: both RegEx subclasses get their own wording,
  // while OwnKind, which overrides nothing, reads as a plain runtime error.
  struct RegExException : RuntimeException {
    using RuntimeException::RuntimeException;
    std::string_view TypeName() const noexcept override { return "RegExException"; }
  };
  struct RegExSearchPatternException : RegExException {
    using RegExException::RegExException;
    std::string_view TypeName() const noexcept override { return "RegExSearchPatternException"; }
  };
  struct OwnKind : RuntimeException {
    using RuntimeException::RuntimeException;
  };
  const struct {
    std::unique_ptr<std::exception> error;
    const char* report;
  } cases[] = {
      {std::make_unique<platform::NilObjectException>(), "Exception: nil object.\n\nNo further details available."},
      {std::make_unique<platform::OutOfBoundsException>("Index 5."), "Exception: out of bounds.\n\nIndex 5.."},
      {std::make_unique<RuntimeException>("M"), "Exception: runtime error.\n\nM."},
      {std::make_unique<RegExSearchPatternException>("bad"), "Exception: RegEx search pattern.\n\nbad."},
      {std::make_unique<RegExException>("worse"), "Exception: RegEx error.\n\nworse."},
      {std::make_unique<OwnKind>("x"), "Exception: runtime error.\n\nx."},
      {std::make_unique<platform::IllegalCastException>(), "Exception: illegal cast.\n\nNo further details available."},
      {std::make_unique<platform::KeyNotFoundException>("k"), "Exception: key not found.\n\nk."},
      {std::make_unique<platform::UnsupportedFormatException>("f"), "Exception: unsupported format.\n\nf."},
      {std::make_unique<platform::OutOfMemoryException>("m"), "Exception: out of memory.\n\nm."},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ExceptionHelpers::Report(*c.error), c.report);
  EXPECT_THROW(app::ExceptionHelpers::RaiseException("x"), RuntimeException);
}

TEST_F(ApplicationTest, QuitClosesWindowsFrontToBackUntilOneRefuses) {
  // _FileQuit_Action answers false when quitting may go on and true when a window refused.
  EXPECT_FALSE(app->_FileQuit_Action());  // no window: quit at once

  auto back = platform::Window::create<StubbornWindow>();
  back->refuse = false;
  auto stubborn = platform::Window::create<StubbornWindow>();
  // Windows made later stand in front, so the order is front, stubborn, back: front closes,
  // stubborn refuses, and back is never asked.
  auto front = platform::Window::create<StubbornWindow>();
  front->refuse = false;
  EXPECT_TRUE(app->_FileQuit_Action());
  EXPECT_FALSE(front->isOpen());
  EXPECT_TRUE(stubborn->isOpen());
  EXPECT_TRUE(back->isOpen());
  EXPECT_FALSE(app->isQuitting());

  stubborn->refuse = false;
  EXPECT_FALSE(app->_FileQuit_Action());
  EXPECT_EQ(app->windowCount(), 0);
  // Once nothing refuses, every window closes, and back receives exactly one Event_Close.
  EXPECT_EQ(back->closes, 1);
}

TEST_F(ApplicationTest, CloseEventSavesAndShiftClearsFirst) {
  app::Preferences::Prefs().Set("SaveAsCBZ", true);
  // Closing the application writes the preferences file as tab-separated name and value lines.
  app->Event_Close();
  EXPECT_EQ(ReadFile(prefsFile()), "SaveAsCBZ\ttrue\n");
  EXPECT_TRUE(messages.empty());

  // With Shift held, Event_Close empties the stored preferences and tells the user so.
  platform::Keyboard::setShiftKeyOverride(true);
  app->Event_Close();
  EXPECT_EQ(ReadFile(prefsFile()), "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Preference settings have been cleared.");
}

TEST_F(ApplicationTest, HelpKeepsOneWindowAndAboutIsNewEachTime) {
  item("itemHelp").action()->trigger();
  auto first = app->HelpWindow;
  ASSERT_TRUE(first);
  item("itemHelp").action()->trigger();
  EXPECT_EQ(app->HelpWindow, first);
  // Closing the Help window clears HelpWindow, so the next ShowHelp builds a new one.
  first->close();
  EXPECT_FALSE(app->HelpWindow);
  app->ShowHelp();
  EXPECT_NE(app->HelpWindow, first);

  // Each choice opens a new modal About box; the timer closes it.
  std::vector<platform::Window*> seen;
  for (int i = 0; i < 2; ++i) {
    // The About box runs a modal loop inside _itemAbout_Action, so this timer fires from within
    // that loop and must close the box for the call to return.
    QTimer::singleShot(0, [this, &seen] {
      auto front = app->frontmostWindow();
      if (dynamic_cast<app::AboutBox*>(front.get()) != nullptr) seen.push_back(front.get());
      front->close();
    });
    EXPECT_TRUE(app->_itemAbout_Action());
  }
  EXPECT_EQ(seen.size(), 2u);
}

// A command's shortcut typed into the active window, through Qt's shortcut
// handling.
void pressCtrl(Qt::Key key) { QTest::keyClick(QApplication::activeWindow(), key, Qt::ControlModifier); }

TEST_F(ApplicationTest, MenuShortcutsWorkFromEveryWindow) {
  app->Event_Open();
  app->ShowHelp();
  auto help = app->HelpWindow;
  // From the Help window, which shows no menu bar, and from the Preferences
  // window: Ctrl+/ opens the About box; from inside it Ctrl+, reaches the
  // application's Preferences command.
  for (const bool fromHelp : {true, false}) {
    SCOPED_TRACE(fromHelp ? "Help in front" : "Preferences in front");
    const std::shared_ptr<platform::Window> front =
        fromHelp ? std::shared_ptr<platform::Window>(help) : app::PreferencesWindow::instance();
    bringToFront(*front);
    bool sawAbout = false;
    bool preferencesFromAbout = false;
    // Fires inside the About box's modal loop. Any open Preferences window is closed first,
    // because Ctrl+, closes a Preferences window that is in front; this way the key press can only
    // open it.
    QTimer::singleShot(0, [&] {
      auto about = app->frontmostWindow();
      sawAbout = dynamic_cast<app::AboutBox*>(about.get()) != nullptr;
      if (!sawAbout) return;
      if (auto open = app::PreferencesWindow::existing()) open->close();
      bringToFront(*about);
      pressCtrl(Qt::Key_Comma);
      preferencesFromAbout = app::PreferencesWindow::existing() != nullptr;
      about->close();
    });
    pressCtrl(Qt::Key_Slash);
    EXPECT_TRUE(sawAbout);
    EXPECT_TRUE(preferencesFromAbout);
  }
  // Ctrl+, with the Help window in front shows the Preferences window; with
  // that window in front it closes it.
  bringToFront(*help);
  // Ctrl+, acts as a toggle: it opens Preferences from the Help window, and pressing it again with
  // Preferences in front closes that window.
  pressCtrl(Qt::Key_Comma);
  auto preferences = app::PreferencesWindow::existing();
  ASSERT_TRUE(preferences);
  bringToFront(*preferences);
  pressCtrl(Qt::Key_Comma);
  EXPECT_FALSE(preferences->isOpen());
}

}  // namespace
