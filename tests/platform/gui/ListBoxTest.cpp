/*
 * Exercises a list control through a subclass that records its cell click and background-paint
 * callbacks as text, so each test can compare what the list reported against expected rows,
 * columns and cell-local coordinates. The fixture builds a frameless 300 by 250 list with
 * 100-pixel rows, so row boundaries fall on multiples of 100 and column widths resolve against
 * 300. `press` sends a left-button press straight to the viewport. Tests cover width text, tags
 * and hit testing, single selection, click routing, exception containment and repainting one cell.
 */
#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include "platform/Exceptions.h"
#include "platform/gui/Application.h"
#include "platform/gui/EventDispatcher.h"
#include "platform/gui/Graphics.h"
#include "platform/gui/ListBox.h"
#include "platform/gui/Picture.h"

namespace {

using platform::Color;
using platform::ListBox;

// Reads one pixel back as a platform Color so it can be compared with literal colour values.
Color pixelOf(const platform::Picture& picture, int x, int y) {
  return Color::fromQColor(picture.image().pixelColor(x, y));
}

// A list whose events a test can watch or make fail.
class WatchedList : public ListBox {
 public:
  // Each callback appends one line here in call order, so tests clear it before the step they
  // check.
  std::vector<std::string> events;
  bool throwOnClick = false;

 protected:
  // The click is recorded before any throw, so it is logged either way; returning false leaves it
  // unhandled, which lets the list go on to change its selection.
  bool Event_CellClick(int row, int column, int x, int y) override {
    events.push_back("click " + std::to_string(row) + "," + std::to_string(column) + " at " +
                     std::to_string(x) + "," + std::to_string(y));
    if (throwOnClick) throw platform::RuntimeException("from a click");
    return false;
  }
  // Returning false leaves the default background and text to the list.
  bool Event_CellBackgroundPaint(platform::Graphics&, int row, int column) override {
    events.push_back("paint " + std::to_string(row) + "," + std::to_string(column));
    return false;
  }
};

class ListBoxTest : public ::testing::Test {
 protected:
  // Declared before `list`, so the GUI runtime is ensured before the widget is constructed, as
  // members are built in declaration order.
  struct Ready {
    Ready() { platform::GuiRuntime::ensure(); }
  } ready_;
  WatchedList list;

  void SetUp() override {
    // With no frame, viewport coordinates start at the widget's corner, which the expected widths
    // and click offsets rely on.
    list.setFrameShape(QFrame::NoFrame);
    list.resize(300, 250);
    list.setDefaultRowHeight(100);
  }
  // Coordinates are in viewport space; sendEvent delivers synchronously, so the effects are
  // visible when it returns.
  void press(int x, int y) {
    QWidget* viewport = list.viewport();
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(x, y), viewport->mapToGlobal(QPointF(x, y)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  }
};

TEST_F(ListBoxTest, ColumnWidthsTextResolvesAgainstTheListsWidth) {
  struct Case {
    int columns;
    const char* widths;
    std::vector<int> expected;
  };
  // Against a width of 300, "25%,*" gives 75 and the remaining 225, and "*,2*,*" makes four shares
  // of 75. "400, *" leaves nothing for the star, so it gets 0. An empty text, or a column the text
  // does not name, acts as a star. A fixed width larger than the list is kept as given.
  const std::vector<Case> cases = {
      {1, "*", {300}},
      {1, "472", {472}},
      {1, "", {300}},
      {2, "100,*", {100, 200}},
      {2, "25%,*", {75, 225}},
      {3, "*,2*,*", {75, 150, 75}},
      {2, "400, *", {400, 0}},
      {2, "50", {50, 250}},
  };
  for (const Case& c : cases) {
    list.setColumnCount(c.columns);
    list.setColumnWidths(c.widths);
    for (int i = 0; i < c.columns; ++i)
      EXPECT_EQ(list.columnWidthActual(i), c.expected[static_cast<size_t>(i)]) << c.widths << " column " << i;
  }
}

TEST_F(ListBoxTest, RowsTagsAndHitTest) {
  list.addRow("first");
  list.addRow("second");
  EXPECT_EQ(list.listCount(), 2);
  EXPECT_EQ(list.lastIndex(), 1);
  list.setRowTag(1, std::string("new"));
  list.setCellTag(0, 0, 42);
  EXPECT_EQ(std::any_cast<std::string>(list.rowTag(1)), "new");
  EXPECT_EQ(std::any_cast<int>(list.cellTag(0, 0)), 42);
  EXPECT_FALSE(list.cellTag(1, 0).has_value());

  struct Hit {
    int y;
    int row;
  };
  // Rows are 100 high: y 99 is still row 0, 100 starts row 1, and 200 lies past both rows, giving
  // -1, as any negative y does.
  for (const Hit& hit : {Hit{0, 0}, Hit{99, 0}, Hit{100, 1}, Hit{199, 1}, Hit{200, -1}, Hit{-1, -1}})
    EXPECT_EQ(list.rowFromXY(1, hit.y), hit.row) << hit.y;

  EXPECT_THROW(list.cellTag(2, 0), platform::OutOfBoundsException);
  EXPECT_THROW(list.setRowTag(-1, 1), platform::OutOfBoundsException);
  // Column 1 is out of bounds here because this list keeps its default single column.
  EXPECT_THROW(list.cell(0, 1), platform::OutOfBoundsException);
}

TEST_F(ListBoxTest, SelectionIsSingle) {
  for (int i = 0; i < 3; ++i) list.addRow("row");
  list.setListIndex(1);
  // Selecting row 2 clears row 1, because the list holds one selected row.
  list.setSelected(2, true);
  EXPECT_EQ(list.listIndex(), 2);
  EXPECT_FALSE(list.selected(1));
  list.setListIndex(-1);
  EXPECT_EQ(list.listIndex(), -1);
}

TEST_F(ListBoxTest, ClicksReachTheListInCellCoordinatesAndSelectWhenNotHandled) {
  list.setColumnCount(2);
  list.setColumnWidths("100,*");
  list.addRow("a");
  list.addRow("b");
  // x 130 lies past the 100-wide first column, so it is column 1 at 30; y 120 is row 1 at 20.
  press(130, 120);
  ASSERT_EQ(list.events.size(), 1u);
  EXPECT_EQ(list.events[0], "click 1,1 at 30,20");
  EXPECT_EQ(list.listIndex(), 1);
  press(10, 240);  // below the last row
  // The press hits no row, so no click is reported, and the selection is cleared.
  EXPECT_EQ(list.events.size(), 1u);
  EXPECT_EQ(list.listIndex(), -1);
}

TEST_F(ListBoxTest, AnExceptionFromAnEventGoesToTheHandlerNotAcrossQt) {
  std::vector<std::string> reported;
  // The handler records each message; the test expects exactly one report and nothing thrown out
  // of sendEvent.
  platform::EventDispatcher::setUnhandledExceptionHandler([&](const std::exception& e) {
    reported.push_back(e.what());
    return true;
  });
  list.addRow("a");
  list.throwOnClick = true;
  EXPECT_NO_THROW(press(10, 10));
  // Cleared so the handler, which holds `reported` by reference, is not kept after this test.
  platform::EventDispatcher::setUnhandledExceptionHandler(nullptr);
  ASSERT_EQ(reported.size(), 1u);
}

TEST_F(ListBoxTest, UnhandledCellsGetTheDefaultBackgroundAndText) {
  list.addRow("text");
  list.addRow("");
  list.setListIndex(1);
  // Row 1 is selected, so its background must differ from white. Row 5 does not exist but still
  // gets the white default. Without any painting, the green fill would show through.
  for (int row : {0, 1, 5}) {
    platform::Picture cell(300, 100);
    cell.image().fill(Qt::green);
    platform::Graphics g(cell);
    list.paintCell(g, row, 0);
    // The bottom-right corner pixel is away from any text, so it shows the background alone.
    const Color background = pixelOf(cell, 299, 99);
    if (row == 1) EXPECT_NE(background, (Color{255, 255, 255})) << row;
    else EXPECT_EQ(background, (Color{255, 255, 255})) << row;
  }
}

// A cell repainted on its own is painted at once, before any event is
// handled, and the other cells, scrolled or not, are left as they are.
TEST_F(ListBoxTest, ARepaintedCellPaintsAtOnceAndAlone) {
  list.setColumnCount(2);
  list.setColumnWidths("200,200");
  for (int i = 0; i < 4; ++i) list.addRow("row");
  // Showing the list and processing events lays out the viewport before any single cell is
  // repainted.
  list.show();
  QCoreApplication::processEvents();
  struct Case {
    int scrolledDown;
    int row, column;
  };
  // At scroll 150 the 250-high view shows content 150 to 400, so row 2, at 200 to 300, is in view.
  for (const Case c : {Case{0, 1, 0}, Case{0, 0, 1}, Case{150, 2, 0}}) {
    list.verticalScrollBar()->setValue(c.scrolledDown);
    QCoreApplication::processEvents();
    // This drops the paints caused by the scroll, so only the repaintCell call is counted.
    list.events.clear();
    list.repaintCell(c.row, c.column);
    const std::string expected = "paint " + std::to_string(c.row) + "," + std::to_string(c.column);
    // Exactly one matching entry shows that the cell painted synchronously and that no other cell
    // painted.
    EXPECT_EQ(list.events, std::vector<std::string>{expected}) << expected;
  }
  list.events.clear();
  // At scroll 0 the view shows 0 to 250, while row 3 spans 300 to 400.
  list.verticalScrollBar()->setValue(0);
  list.repaintCell(3, 0);  // out of view: nothing to paint
  list.repaintCell(9, 0);  // no such row
  EXPECT_TRUE(list.events.empty());
  list.hide();
}

}  // namespace
