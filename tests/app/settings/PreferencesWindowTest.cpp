/*
 * Tests for the preferences window. Its controls write each change into the PrefValues globals at
 * once. The preferences file is only written when the window closes, and a new window reads its
 * values back from that file. SetUp resets the globals so each test sees what the window sets. A
 * test answers the folder chooser by setting chosenFolder before push(), and reads refused values
 * from app->exceptions. The Preferences menu item is looked up by name on the test application's
 * menu bar.
 */
#include <string>

#include <gtest/gtest.h>

#include <QAction>

#include "app/settings/PrefValues.h"
#include "app/settings/Preferences.h"
#include "app/settings/PreferencesWindow.h"
#include "app/settings/TagBevelButton.h"
#include "platform/gui/Menu.h"
#include "tests/support/Files.h"
#include "tests/support/ShellTest.h"

namespace {

using app::PreferencesWindow;
namespace PrefValues = app::PrefValues;
using testsupport::ReadFile;
using testsupport::WriteFile;

// An application whose menu bar holds the items the window marks.
class MenuApplication : public shelltest::RecordingApplication {
 public:
  // Builds one Edit menu holding items named "itemPreferences" and "itemClose"; the tests find
  // them by these names through child(), so the names must match.
  MenuApplication() {
    auto bar = std::make_shared<platform::MenuBar>();
    auto edit = std::make_shared<platform::MenuItem>("&Edit");
    edit->setName("UntitledMenu1");
    bar->append(edit);
    for (const char* name : {"itemPreferences", "itemClose"}) {
      auto item = std::make_shared<platform::MenuItem>(name);
      item->setName(name);
      edit->append(item);
    }
    setMenuBar(bar);
  }
};

class PreferencesWindowTest : public shelltest::ShellTest<MenuApplication> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The first-run save path is expected to be this Desktop folder.
    std::filesystem::create_directories(home / "Desktop");
    // Set opposite to the first-run defaults, so a passing test shows the window set them to true
    // rather than inheriting them from an earlier test.
    PrefValues::SaveAsCBZ = PrefValues::CBZMetadata = PrefValues::PlaySounds = false;
    PrefValues::SavePath.clear();
  }

  // The start-up cycle: open the window and close it at once.
  void startUpCycle() { PreferencesWindow::instance()->close(); }

  std::string desktop() const { return (home / "Desktop").string(); }
};

// With no stored file, the window shows the defaults and closing it writes them out.
TEST_F(PreferencesWindowTest, FirstRunShowsDefaultsAndWritesThemBack) {
  auto window = PreferencesWindow::instance();
  EXPECT_EQ(window->title(), "Pelmora Preferences");
  EXPECT_TRUE(window->SaveAsCBZ()->value());
  EXPECT_FALSE(window->CBZMetadata()->value());
  EXPECT_FALSE(window->CBZMetadata()->isEnabled());
  EXPECT_TRUE(window->PlaySounds()->value());
  EXPECT_EQ(window->SavePath()->caption(), "Desktop");
  EXPECT_EQ(window->SavePath()->tag, desktop());
  EXPECT_EQ(window->width(), 476);
  EXPECT_EQ(window->height(), 209);
  window->close();

  EXPECT_TRUE(PrefValues::SaveAsCBZ);
  EXPECT_FALSE(PrefValues::CBZMetadata);
  EXPECT_TRUE(PrefValues::PlaySounds);
  EXPECT_EQ(PrefValues::SavePath, desktop());
  const std::string file = ReadFile(prefsFile());
  // Only the key of the position line is checked, since its numbers depend on where the window was
  // placed.
  for (const std::string& line : std::vector<std::string>{"SaveAsCBZ\ttrue\n", "CBZMetadata\tfalse\n", "PlaySounds\ttrue\n",
                                                          "SavePath\t" + desktop() + "\n", "PreferencesWindow_LeftTopWidthHeight\t"})
    EXPECT_NE(file.find(line), std::string::npos) << line << " in\n"
                                                  << file;
}

TEST_F(PreferencesWindowTest, LoadsStoredValues) {
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(home / "My Books");
  // "TRUE" is still read as true and "no" as false, and the stored size of 900 by 900 is given.
  WriteFile(prefsFile(), "SaveAsCBZ\tTRUE\nCBZMetadata\ttrue\nPlaySounds\tno\nSavePath\t" +
                             (home / "My Books").string() +
                             "\nPreferencesWindow_LeftTopWidthHeight\t40\t50\t900\t900\n");
  auto window = PreferencesWindow::instance();
  EXPECT_TRUE(window->SaveAsCBZ()->value());
  EXPECT_TRUE(window->CBZMetadata()->value());
  EXPECT_FALSE(window->CBZMetadata()->isEnabled());
  EXPECT_FALSE(window->PlaySounds()->value());
  EXPECT_EQ(window->SavePath()->caption(), "My Books");
  EXPECT_EQ(PrefValues::SavePath, (home / "My Books").string());
  // Left and top are restored; the size stays, the window is not resizable.
  EXPECT_EQ(window->left(), 40);
  EXPECT_EQ(window->top(), 50);
  // The stored 900 by 900 size is ignored and the fixed size remains.
  EXPECT_EQ(window->width(), 476);
  EXPECT_EQ(window->height(), 209);
  window->close();
  EXPECT_NE(ReadFile(prefsFile()).find("CBZMetadata\ttrue\n"), std::string::npos);
}

TEST_F(PreferencesWindowTest, ControlsChangeTheValuesAtOnceAndTheFileOnClose) {
  // Writes a stored file first, so `before` holds real content to compare against.
  startUpCycle();
  const std::string before = ReadFile(prefsFile());
  auto window = PreferencesWindow::instance();
  window->SaveAsCBZ()->setValue(false);
  EXPECT_FALSE(PrefValues::SaveAsCBZ);

  std::filesystem::create_directories(home / "Out");
  chosenFolder = (home / "Out").string();
  window->SavePath()->push();
  EXPECT_EQ(window->SavePath()->caption(), "Out");
  EXPECT_EQ(PrefValues::SavePath, (home / "Out").string());
  EXPECT_EQ(ReadFile(prefsFile()), before);  // the file waits for the close

  chosenFolder.reset();  // cancelled: nothing moves
  window->SavePath()->push();
  EXPECT_EQ(window->SavePath()->caption(), "Out");
  EXPECT_EQ(PrefValues::SavePath, (home / "Out").string());

  window->close();
  const std::string after = ReadFile(prefsFile());
  EXPECT_NE(after.find("SaveAsCBZ\tfalse\n"), std::string::npos);
  EXPECT_NE(after.find("SavePath\t" + (home / "Out").string() + "\n"), std::string::npos);

  // A new window loads from the store, not from the last window.
  auto again = PreferencesWindow::instance();
  // After a close, instance() builds a new window instead of reusing the closed one.
  EXPECT_NE(again, window);
  EXPECT_FALSE(again->SaveAsCBZ()->value());
  EXPECT_EQ(again->SavePath()->caption(), "Out");
}

// Each folder name holds a tab, newline or carriage return, which would break the file's
// key-tab-value-per-line format. Every pick must raise one exception and leave the save path at
// Desktop.
TEST_F(PreferencesWindowTest, RefusedFolderLeavesTheStandingFolderShown) {
  startUpCycle();
  auto window = PreferencesWindow::instance();
  for (const char* odd : {"tab\there", "line\nend", "carriage\rreturn"}) {
    const auto folder = home / odd;
    std::filesystem::create_directories(folder);
    chosenFolder = folder.string();
    // Cleared on each pass so the size check counts only this push.
    app->exceptions.clear();
    window->SavePath()->push();
    ASSERT_EQ(app->exceptions.size(), 1u) << odd;
    EXPECT_NE(app->exceptions[0].find("found in \"SavePath\" string"), std::string::npos);
    EXPECT_EQ(window->SavePath()->caption(), "Desktop");
    EXPECT_EQ(window->SavePath()->tag, desktop());
    EXPECT_EQ(PrefValues::SavePath, desktop());
    // The Preferences store itself also keeps the old path, not just the window and the global.
    EXPECT_EQ(app::Preferences::Prefs().Value("SavePath"), desktop());
  }
}

TEST_F(PreferencesWindowTest, OneWindowAtATimeAndItsMenuCommandsCloseIt) {
  auto window = PreferencesWindow::instance();
  // While the window is open, instance() returns the same window.
  EXPECT_EQ(PreferencesWindow::instance(), window);
  platform::MenuItem* prefsItem = app->menuBar()->child("itemPreferences");
  app->enableMenuItems();
  EXPECT_TRUE(prefsItem->isChecked());

  // Choosing Preferences while its window is open closes the window instead of opening a second
  // one.
  EXPECT_TRUE(app->dispatchMenuCommand(*prefsItem));
  EXPECT_FALSE(window->isOpen());
  EXPECT_FALSE(prefsItem->isChecked());
  EXPECT_EQ(PreferencesWindow::existing(), nullptr);

  auto second = PreferencesWindow::instance();
  // The Close menu item also closes the preferences window.
  EXPECT_TRUE(app->dispatchMenuCommand(*app->menuBar()->child("itemClose")));
  EXPECT_FALSE(second->isOpen());
}

// A plain window used only to take the front position away from the preferences window.
class OtherWindow : public platform::Window {
 public:
  OtherWindow() : Window(platform::WindowLayout{.title = "other"}) {}
};

// Marked while the window is in front; otherwise the item shows no mark and
// no empty box either.
TEST_F(PreferencesWindowTest, TheMenuItemIsMarkedOnlyWhileTheWindowIsInFront) {
  platform::MenuItem* prefsItem = app->menuBar()->child("itemPreferences");
  // Tells three states apart: checked ("mark"), checkable but unchecked ("box"), and neither
  // ("nothing").
  const auto shows = [prefsItem] {
    return std::string(prefsItem->isChecked() ? "mark" : prefsItem->action()->isCheckable() ? "box"
                                                                                            : "nothing");
  };
  startUpCycle();
  EXPECT_EQ(shows(), "nothing");

  auto window = PreferencesWindow::instance();
  shelltest::bringToFront(*window);
  EXPECT_EQ(shows(), "mark");
  auto other = platform::Window::create<OtherWindow>();
  shelltest::bringToFront(*other);
  // The menu state is refreshed here before checking that the mark has gone.
  app->enableMenuItems();
  EXPECT_EQ(shows(), "nothing");
  shelltest::bringToFront(*window);
  EXPECT_EQ(shows(), "mark");
  window->close();
  // Closing the window clears the mark without an explicit refresh.
  EXPECT_EQ(shows(), "nothing");
  other->close();
}

}  // namespace
