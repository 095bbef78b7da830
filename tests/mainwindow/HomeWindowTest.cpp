/*
 * Tests the main window. It covers the opening layout, the address field's service hint and the Go
 * button, and one job row per address with repeats refused in any letter case. It also covers how
 * the window grows as rows are added, clipboard prefill, the service popup, the Select All item
 * and closing. SetUp clears TestApplication's records and empties the clipboard before any window
 * opens, because a window reads the clipboard as it opens. open() creates the window under test,
 * and TearDown closes the last one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestApplication.h"
#include "jobs/MyComicCell.h"
#include "mainwindow/CustomCellListbox.h"
#include "mainwindow/HomeWindow.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Screen.h"

namespace {

using mainwindow::HomeWindow;

class HomeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication::get().clearRecords();
    platform::Clipboard::setText("");
  }
  void TearDown() override {
    if (window_) window_->close();
  }

  // Replaces window_ without closing the earlier window, so a test that opens several windows
  // closes each one itself.
  HomeWindow& open() {
    window_ = platform::Window::create<HomeWindow>();
    return *window_;
  }
  void type(const std::string& text) { window_->URLFieldText()->setText(text); }
  void queue(const std::string& address) {
    type(address);
    window_->PushButton1()->push();
  }
  int rows() const { return window_->comicsListbox()->listCount(); }

  std::shared_ptr<HomeWindow> window_;
};

// Collapsed means the list is 0 high until a row is queued. The popup has six rows and starts on
// its prompt row 0.
TEST_F(HomeWindowTest, OpensCollapsedWithItsLayout) {
  HomeWindow& w = open();
  EXPECT_EQ(w.height(), 138);
  EXPECT_EQ(w.width(), 430);
  EXPECT_EQ(w.comicsListbox()->height(), 0);
  EXPECT_EQ(w.comicsListbox()->columnWidths(), "*");
  EXPECT_EQ(w.title().find('{'), std::string::npos);
  EXPECT_EQ(w.PopupMenu1()->rowCount(), 6);
  EXPECT_EQ(w.PopupMenu1()->listIndex(), 0);
  EXPECT_EQ(w.PopupMenu1()->top(), 230 - 120);
  EXPECT_TRUE(w.PushButton1()->isEnabled());  // until the field first changes
}

TEST_F(HomeWindowTest, AddressFieldShowsTheServiceHintAndEnablesGo) {
  struct Case {
    const char* text;
    const char* hint;  // "" leaves Go disabled
  };
  const Case cases[] = {
      {"http://issuu.com/someone/docs/x", "Issuu URL"},
      {"HTTP://ISSUU.COM/SOMEONE/DOCS/X", "Issuu URL"},
      {"http://www.youkioskex.com/a", "YouKioske X URL"},
      {"http://www.youkioske.com/a", "YouKioske URL"},
      {"http://www.youkioske.com/issuu", "YouKioske URL"},
      {"http://submanga.com/c/1", "Submanga URL"},
      {"http://mangastream.com/r/a/1/2", "MangaStream URL"},
      {"https://issuu.com/someone/docs/x", ""},
      {"http:/", ""},
      {"issuu", ""},
      {"http://example.com/", ""},
      {" http://issuu.com/x", ""},
      {"", ""},
  };
  HomeWindow& w = open();
  for (const Case& c : cases) {
    // Typing x first makes every case a change, so the hint and Go update even when a case repeats
    // the previous text.
    type("x");  // a change to start from
    type(c.text);
    EXPECT_EQ(w.InfoLabel()->text(), c.hint) << c.text;
    EXPECT_EQ(w.PushButton1()->isEnabled(), std::string(c.hint) != "") << c.text;
  }
}

// A new address adds a row tagged "new" holding a MyComicCell titled with the address. The cell is
// sized to the list's width and the 100-pixel row height, the field text is selected, and urls
// gains one entry.
TEST_F(HomeWindowTest, GoQueuesOneJobRowPerNewAddress) {
  HomeWindow& w = open();
  w.PushButton1()->push();  // empty field: nothing queued
  EXPECT_EQ(rows(), 0);

  queue("http://issuu.com/someone/docs/first");
  ASSERT_EQ(rows(), 1);
  auto* list = w.comicsListbox();
  EXPECT_EQ(std::any_cast<std::string>(list->rowTag(0)), "new");
  auto job = std::dynamic_pointer_cast<jobs::MyComicCell>(list->cellObject(0, 0));
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->titleText, "http://issuu.com/someone/docs/first");
  EXPECT_EQ(job->lineWidth, list->width());
  EXPECT_EQ(job->lineHeight, 100);
  EXPECT_EQ(w.URLFieldText()->selectedText(), "http://issuu.com/someone/docs/first");
  EXPECT_EQ(w.urls.size(), 1u);
}

// Repeats are refused ignoring letter case and even after the first job is done: one message, no
// new row, no growth, and the field text selected. Spaces are not trimmed, so a trailing space
// makes a new address.
TEST_F(HomeWindowTest, AnAddressQueuedBeforeIsRefusedInAnyCaseAndState) {
  HomeWindow& w = open();
  queue("http://issuu.com/someone/docs/first");
  const int height = w.height();
  auto job = w.comicsListbox()->cellObject(0, 0);
  std::dynamic_pointer_cast<jobs::MyComicCell>(job)->cellState = "done";

  for (const char* again : {"http://issuu.com/someone/docs/first", "HTTP://ISSUU.COM/someone/DOCS/FIRST"}) {
    TestApplication::get().clearRecords();
    queue(again);
    ASSERT_EQ(TestApplication::get().messages.size(), 1u) << again;
    EXPECT_EQ(TestApplication::get().messages[0], std::string(again) + " already being processed.");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(w.height(), height);
    EXPECT_EQ(w.URLFieldText()->selectedText(), again);
  }
  // Leading or trailing spaces make another address: nothing is trimmed.
  queue("http://issuu.com/someone/docs/first ");
  EXPECT_EQ(rows(), 2);
}

// From 138 pixels: the first row adds 120 (to 258), the second adds 100 plus the 20-pixel free
// band (to 378), and the third adds 100 (to 478). The band is counted once in scrollHeight.
TEST_F(HomeWindowTest, TheWindowGrowsByARowAndOnceByTheFreeBand) {
  HomeWindow& w = open();
  w.setTop(0);
  const int available = platform::Screen::available(0).height;
  // Leaves room for the third height, one more row and the 25-pixel margin, so the bottom-edge
  // step can be checked.
  ASSERT_GE(available, 478 + 100 + 25);
  struct Step {
    int height;
    int scrollHeight;
  };
  // The first row fills the list's layout height; the second measures the
  // 20 pixels the row leaves free and adds them once.
  const Step steps[] = {{258, 0}, {378, 20}, {478, 20}};
  int i = 0;
  for (const Step& step : steps) {
    queue("http://issuu.com/someone/docs/" + std::to_string(i));
    EXPECT_EQ(w.height(), step.height) << "address " << i;
    EXPECT_EQ(w.scrollHeight, step.scrollHeight) << "address " << i;
    ++i;
  }
  EXPECT_TRUE(w.scrollAdded);

  // Near the bottom of the screen the window ends 25 pixels above it.
  w.setTop(available - w.height() - 60);
  const int top = w.top();
  queue("http://issuu.com/someone/docs/last");
  EXPECT_EQ(w.height(), available - top - 25);
}

// Shrinking by 20 leaves the list exactly 100 high, so the probe after the second row finds no
// free band and scrollHeight stays 0. After growing by 30, the third row's probe measures 30 and
// adds it.
TEST_F(HomeWindowTest, AProbeThatFindsNoFreeBandTriesAgainLater) {
  HomeWindow& w = open();
  w.setTop(0);
  queue("http://issuu.com/someone/docs/0");
  // The list exactly as tall as its row: the first free point is the last pixel row.
  w.setHeight(w.height() - 20);
  ASSERT_EQ(w.comicsListbox()->height(), 100);
  queue("http://issuu.com/someone/docs/1");
  EXPECT_EQ(w.scrollHeight, 0);
  EXPECT_FALSE(w.scrollAdded);
  w.setHeight(w.height() + 30);
  queue("http://issuu.com/someone/docs/2");
  EXPECT_EQ(w.scrollHeight, 30);
  EXPECT_TRUE(w.scrollAdded);
}

// Prefill uses the same check as the hint: a supported address fills the field and shows a hint
// but queues no row.
TEST_F(HomeWindowTest, TheClipboardPrefillsASupportedAddressOnly) {
  struct Case {
    const char* clip;
    bool fills;
  };
  const Case cases[] = {
      {"http://submanga.com/c/1", true},
      {"HTTP://WWW.YOUKIOSKEX.COM/A", true},
      {" http://submanga.com/c/1", false},
      {"https://issuu.com/x", false},
      {"http://example.com/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    platform::Clipboard::setText(c.clip);
    HomeWindow& w = open();
    EXPECT_EQ(w.URLFieldText()->text(), c.fills ? c.clip : "") << c.clip;
    EXPECT_EQ(w.InfoLabel()->text().empty(), !c.fills) << c.clip;
    EXPECT_EQ(rows(), 0) << c.clip;
    window_->close();
  }
}

// Rows 1, 2 and 5 each open one service home page; the prompt row 0 opens nothing. Every choice
// returns the popup to row 0.
TEST_F(HomeWindowTest, ThePopupOpensAServiceHomeAndReturnsToItsPrompt) {
  HomeWindow& w = open();
  struct Case {
    int row;
    const char* opened;  // nullptr: nothing opens
  };
  const Case cases[] = {{2, "http://issuu.com/"},
                        {5, "http://www.youkioskex.com/"},
                        {1, "http://www.youkioske.com/"},
                        {0, nullptr}};
  for (const Case& c : cases) {
    TestApplication::get().clearRecords();
    w.PopupMenu1()->setListIndex(c.row);
    w.PopupMenu1_Change();
    auto& opened = TestApplication::get().openedURLs;
    if (c.opened) {
      ASSERT_EQ(opened.size(), 1u) << c.row;
      EXPECT_EQ(opened[0], c.opened);
    } else {
      EXPECT_TRUE(opened.empty());
    }
    EXPECT_EQ(w.PopupMenu1()->listIndex(), 0);
  }
}

// The item is named itemSelectAll, the name handleMenuCommand answers to, and it is enabled only
// while the field has text. The command selects the text and returns false, as does an unhandled
// command. The bar is removed at the end so later windows do not see it.
TEST_F(HomeWindowTest, SelectAllIsEnabledOnlyWithText) {
  auto bar = std::make_shared<platform::MenuBar>();
  auto edit = std::make_shared<platform::MenuItem>("Edit");
  auto selectAll = std::make_shared<platform::MenuItem>("Select All");
  selectAll->setName("itemSelectAll");
  edit->append(selectAll);
  bar->append(edit);
  TestApplication::get().application().setMenuBar(bar);
  HomeWindow& w = open();
  w.Event_EnableMenuItems();
  EXPECT_FALSE(selectAll->isEnabled());
  type("x");
  w.Event_EnableMenuItems();
  EXPECT_TRUE(selectAll->isEnabled());
  EXPECT_FALSE(w.handleMenuCommand("itemSelectAll"));
  EXPECT_EQ(w.URLFieldText()->selectedText(), "x");
  EXPECT_FALSE(w.handleMenuCommand("itemPrint"));
  TestApplication::get().application().setMenuBar(nullptr);
}

// itemClose returns true, closes every other open window and turns autoQuit on. It is turned off
// again so later tests start with it off.
TEST_F(HomeWindowTest, ClosingTheMainWindowClosesTheOthersAndEndsTheRun) {
  platform::Application& app = TestApplication::get().application();
  HomeWindow& w = open();
  auto other = platform::Window::create<HomeWindow>();  // any other window
  ASSERT_TRUE(other->isOpen());
  EXPECT_TRUE(w.handleMenuCommand("itemClose"));
  EXPECT_FALSE(w.isOpen());
  EXPECT_FALSE(other->isOpen());
  EXPECT_TRUE(app.autoQuit());
  app.setAutoQuit(false);
}

}  // namespace
